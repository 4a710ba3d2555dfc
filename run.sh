#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments are
# handed to the program (files to add, a .recipe file to select, -run).
set -euo pipefail
cd "$(dirname "$0")"

tools/packages.sh build
tools/build.sh OFF --target korvantix.app

app="build/korvantix.app_artefacts/Release/korvantix.app"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
fi
exec "$app" "$@"
