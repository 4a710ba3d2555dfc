#!/usr/bin/env bash
# Builds everything with clang under AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer into build-sanitize/, with the fuzz targets, and
# runs the headless test suites there. Any report stops the test that made it.
#   tools/sanitize.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

# The suites that need a display (gui, program) stay with the release build,
# so they are not built here either.
tools/clang-build.sh build-sanitize -DKORVANTIX_SANITIZE=ON -DKORVANTIX_FUZZ=ON \
    "-DKORVANTIX_TEST_SUITES=platform;app;script;recipes;audio;ui"

jobs="${KORVANTIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:symbolize=1"

# Left to the release build, which runs them once:
# - the one test that times a megabyte through the recursive regex matcher:
#   instrumented, that takes minutes, and it checks the stack depth, not memory;
# - the default recipes run whole on real media: most of their time is the
#   outside tools' (ffmpeg, sox), which no sanitizer sees, and the script host
#   and the level engine they drive are run here by the script and audio
#   suites' own tests.
release_only='^(RegexLargeInput|ConversionRecipes|CheckRecipes|FolderItems|AudioGainRecipe|TwoLayouts|UnusualMediaRecipes)\.'

cd build-sanitize
ctest --output-on-failure --parallel "$jobs" -E "$release_only" "$@"
