#!/usr/bin/env bash
# Builds the headless suites whose code crosses threads with clang under
# ThreadSanitizer into build-tsan/ and runs the tests that drive those
# threads: the item list and the main view's queues, the dialog view's waits,
# the job list, the web transfers, the script host (jobs, tools, network,
# items), the settings view and the single instance. Any report fails the test that made it.
#   tools/tsan.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

# Only the files those tests live in (and the script suite's support) are
# built: the rest of these suites runs in the release and sanitizer passes.
sources='platform/SingleInstanceTest|app/(ScriptJobListTest|HttpTransferTest)'
sources+='|script/(ScriptTestSupport|ScriptJobTest|ToolNativesTest|ShellNativesTest|NetworkNativesTest|ItemStoreNativesTest|InstallerRecipesTest)'
sources+='|ui/(ItemListTest|ItemTreeTest|ItemScriptTest|MainViewItemsTest|MainViewTest|DialogComponentTest|DialogScriptTest|SettingsActionsTest|SettingsComponentTest|SettingsStoreChangesTest)'

tools/clang-build.sh build-tsan -DKORVANTIX_TSAN=ON "-DKORVANTIX_TEST_SUITES=platform;app;script;ui" \
    "-DKORVANTIX_TEST_SOURCES=(${sources})\.cpp"

jobs="${KORVANTIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# No suppressions: JUCE's own code, instrumented too, reports nothing in these
# tests. A report that is JUCE's and benign would go into a suppressions file
# here, with its reason; the project's own code never would.
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:history_size=4"

tests='^(HttpTransferTest|ItemList|ItemTree|ItemScript|MainViewItems|MainViewDialog|HandOverQueue|DialogView|DialogScript|ScriptJobListTest|ScriptJob|ToolRunnerTest|ShellNatives|NetworkNativesTest|ItemNativeCalls|InstallerRecipes|SettingsView|SettingsWhileARecipeRuns|SingleInstanceTest)\.'

# Left to the other builds: the tests of how deep the interpreter may nest
# (they measure stack, on one thread, and take minutes instrumented) and the
# hostile dialog descriptions (the fuzz targets' kind of test).
slow='^ScriptJob\.(ThePoolThreadTakesDeepRecursion|RunawayRecursion|RecursionThroughANativeCallback|BracketsNestedTooDeeply|NestingWithoutBrackets|OrdinaryNesting)|^DialogView\.HostileDescriptionsNeverAssert$'

cd build-tsan
ctest --output-on-failure --parallel "$jobs" -R "$tests" -E "$slow" "$@"
