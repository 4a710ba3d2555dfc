#!/usr/bin/env bash
# Configures and builds the project with clang into a build folder of its own,
# at -O1 with line tables: an instrumented build stays quick and its reports
# readable. The sanitizer passes use it.
#   tools/clang-build.sh <build-folder> [cmake -D options...]
set -euo pipefail
cd "$(dirname "$0")/.."

folder="${1:?usage: tools/clang-build.sh <build-folder> [cmake -D options...]}"
shift

jobs="${KORVANTIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

# As in tools/build.sh: Ninja for a new folder, an earlier one keeps its generator.
generator=()
[ -f "$folder/CMakeCache.txt" ] || generator=(-G Ninja)

CC=clang CXX=clang++ cmake -S . -B "$folder" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    -DKORVANTIX_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$folder" --parallel "$jobs"
