#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"

tools/packages.sh test
tools/build.sh ON

jobs="${KORVANTIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cd build
ctest --output-on-failure --parallel "$jobs" "$@"
