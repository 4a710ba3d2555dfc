#!/usr/bin/env bash
# Configures and builds into build/. Extra arguments go to the build step.
#   tools/build.sh <ON|OFF: tests> [cmake --build arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

tests="${1:-ON}"
shift || true

jobs="${KORVANTIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

# Ninja compiles a target's sources while the libraries it links are still
# being built, which keeps every core of a small machine busy; a folder
# configured earlier keeps the generator it has.
generator=()
[ -f build/CMakeCache.txt ] || generator=(-G Ninja)

cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKORVANTIX_BUILD_TESTS="$tests" >/dev/null
cmake --build build --parallel "$jobs" "$@"
