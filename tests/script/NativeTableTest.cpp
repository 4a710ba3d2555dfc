// The whole name table: every name, in another case, with too few arguments.

#include "ScriptTestSupport.h"

#include "script/NativeTable.h"

#include <gtest/gtest.h>

using namespace script_testing;

namespace
{
    // What a native gives when called with too few arguments. voidValue is not used by the table:
    // it is for names that no native answers to. epochNow is compared with the clock, the others
    // with fixed values.
    enum class Expect { falseValue, emptyText, zero, minusOne, notEnoughArgs, trueValue, voidValue, epochNow, isoEpochZero };

    struct TooFew
    {
        const char* name;
        // The call under test passes one argument fewer than this, or none when it is 0.
        int needs;
        Expect expected;
    };

    // How many arguments each native needs, and what it gives with one fewer;
    // natives that need none are called with none.
    const TooFew tooFewCases[] = {
        { "echo", 0, Expect::trueValue }, { "setProgress", 0, Expect::trueValue }, { "quit", 0, Expect::trueValue },
        { "abort", 0, Expect::trueValue }, { "sleepMs", 0, Expect::zero }, { "getCurrentEpoch", 0, Expect::epochNow },
        { "epochToISO8601", 0, Expect::isoEpochZero }, { "ISO8601ToEpoch", 0, Expect::zero },
        { "epochToFormatted", 0, Expect::emptyText }, { "getTimeDescription", 1, Expect::falseValue },
        { "getApproximateTimeDescription", 1, Expect::falseValue }, { "getTimeComponents", 1, Expect::falseValue },

        { "findfile", 2, Expect::falseValue }, { "unzipfile", 3, Expect::notEnoughArgs }, { "getFileBytes", 1, Expect::zero },
        { "getPathInfo", 1, Expect::zero }, { "readfile", 1, Expect::emptyText }, { "writefile", 2, Expect::falseValue },
        { "appendfile", 2, Expect::falseValue }, { "deletefile", 1, Expect::falseValue }, { "readfilebase64", 1, Expect::emptyText },
        { "writefilebase64", 2, Expect::falseValue }, { "bytesToDescription", 1, Expect::emptyText },
        { "copyfile", 2, Expect::falseValue }, { "renamefile", 2, Expect::falseValue }, { "fileExists", 1, Expect::falseValue },
        { "fileWritable", 1, Expect::falseValue }, { "makeFolder", 1, Expect::falseValue }, { "deletefolder", 1, Expect::falseValue },
        { "getFileSHA256", 1, Expect::falseValue },

        { "replaceRegEx", 3, Expect::falseValue }, { "searchRegEx", 3, Expect::falseValue },
        { "getFirstMatchRegEx", 2, Expect::falseValue }, { "matchesWildcardRegEx", 2, Expect::falseValue },

        { "stringToObject", 1, Expect::falseValue }, { "objectToString", 1, Expect::falseValue },
        { "removeProperty", 2, Expect::falseValue }, { "mergeObject", 2, Expect::falseValue },
        { "GetObjectKeyIndex", 2, Expect::falseValue }, { "getObjectKey", 2, Expect::falseValue },
        { "getObjectValue", 2, Expect::falseValue }, { "setObjectKey", 3, Expect::falseValue },
        { "setObjectValue", 2, Expect::falseValue }, { "getObjectSize", 1, Expect::falseValue },

        { "dialog", 1, Expect::falseValue }, { "openFileDialog", 3, Expect::falseValue }, { "saveFileDialog", 3, Expect::falseValue },
        { "openFolderDialog", 1, Expect::falseValue }, { "openFilesFoldersDialog", 3, Expect::falseValue },
        { "getFiles", 0, Expect::falseValue }, { "setFiles", 1, Expect::falseValue }, { "getItems", 0, Expect::falseValue },
        { "setItems", 1, Expect::falseValue }, { "setMainMessage", 1, Expect::falseValue },
        { "getFileProperty", 3, Expect::falseValue }, { "setFileProperty", 4, Expect::falseValue },
        { "removeFileProperty", 3, Expect::falseValue }, { "getFormDialog", 1, Expect::falseValue },

        { "toUpperCase", 1, Expect::emptyText }, { "toLowerCase", 1, Expect::emptyText }, { "addEscapeChars", 1, Expect::emptyText },
        { "toFixed", 2, Expect::falseValue }, { "replaceInString", 3, Expect::falseValue }, { "concatArray", 2, Expect::falseValue },
        { "copywithinArray", 2, Expect::falseValue }, { "fillArray", 2, Expect::falseValue },
        { "lastindexofArray", 2, Expect::minusOne }, { "reverseArray", 1, Expect::falseValue }, { "sortArray", 1, Expect::falseValue },
        { "findSubStringBTF", 2, Expect::falseValue }, { "findSubString", 2, Expect::falseValue },
        { "containsString", 2, Expect::falseValue }, { "trimString", 1, Expect::falseValue },
        { "trimStartString", 1, Expect::falseValue }, { "trimEndString", 1, Expect::falseValue },
        { "unquotedString", 1, Expect::falseValue }, { "quotedString", 1, Expect::falseValue },
        { "isQuotedString", 1, Expect::falseValue }, { "hashCodeOfString", 1, Expect::falseValue },
        { "equalsIgnoreCaseString", 2, Expect::falseValue }, { "compareIgnoreCaseString", 2, Expect::falseValue },
        { "endsWithString", 2, Expect::falseValue }, { "endsWithIgnoreCaseString", 2, Expect::falseValue },
        { "stringContainsNonWhitespaceChars", 1, Expect::falseValue }, { "subString", 3, Expect::falseValue },
        { "dropLastCharsString", 2, Expect::falseValue }, { "getLastCharFromString", 2, Expect::falseValue },
        { "paddedLeftString", 3, Expect::falseValue }, { "paddedRightString", 3, Expect::falseValue },
        { "toHexString", 1, Expect::falseValue }, { "getStringTokens", 1, Expect::falseValue },

        { "getGlobalVar", 1, Expect::falseValue }, { "setGlobalVar", 2, Expect::falseValue },
        { "removeGlobalVar", 1, Expect::falseValue }, { "getAllowedApps", 1, Expect::falseValue },
        { "setAllowedApps", 2, Expect::falseValue }, { "removeAllowedApps", 1, Expect::falseValue },
        { "getAllowedFolders", 1, Expect::falseValue }, { "setAllowedFolders", 2, Expect::falseValue },
        { "removeAllowedFolders", 1, Expect::falseValue },

        { "openUrl", 1, Expect::falseValue }, { "downloadFile", 2, Expect::falseValue },

        { "shellExecute", 1, Expect::falseValue }, { "launchInDefaultBrowser", 1, Expect::falseValue },
        { "revealPath", 1, Expect::falseValue }, { "checkDependencies", 1, Expect::falseValue },

        { "isCanceled", 0, Expect::falseValue }, { "cmd", 1, Expect::falseValue },
    };

    // Alternates the case of the letters: "echo" becomes "EcHo".
    juce::String inOtherCase (const juce::String& name)
    {
        juce::String result;

        for (int i = 0; i < name.length(); ++i)
        {
            const auto c = juce::String::charToString (name[i]);
            // The position counts every character, digits included, so "ISO8601ToEpoch" becomes
            // "IsO8601tOePoCh".
            result << (i % 2 == 0 ? c.toUpperCase() : c.toLowerCase());
        }

        return result;
    }

    void expectValue (const juce::var& value, Expect expected)
    {
        // There is no default branch, so a new kind of expected value without a case here would
        // check nothing and let its rows pass.
        switch (expected)
        {
            // The type is checked before the value, because 0 and undefined also convert to false
            // and would otherwise pass as the expected boolean.
            case Expect::falseValue:    EXPECT_TRUE (value.isBool() && ! (bool) value) << json (value); break;
            case Expect::trueValue:     EXPECT_TRUE (value.isBool() && (bool) value) << json (value); break;
            case Expect::emptyText:     EXPECT_TRUE (value.isString() && value.toString().isEmpty()) << json (value); break;
            // Either integer width is accepted here, while minusOne below insists on the plain
            // int.
            case Expect::zero:          EXPECT_TRUE ((value.isInt() || value.isInt64()) && (juce::int64) value == 0) << json (value); break;
            case Expect::minusOne:      EXPECT_TRUE (value.isInt() && (int) value == -1) << json (value); break;
            case Expect::notEnoughArgs: EXPECT_EQ (value.toString(), "not enough args"); break;
            case Expect::voidValue:     EXPECT_TRUE (value.isVoid()) << json (value); break;
            case Expect::isoEpochZero:  EXPECT_EQ (value.toString(), "1970-01-01T00:00:00.000Z"); break;

            case Expect::epochNow:
            {
                // Whole seconds, like the native's value. The clock may tick over between the call
                // and this line, so a difference of up to two seconds is allowed.
                const auto now = juce::Time::currentTimeMillis() / 1000;
                EXPECT_TRUE (value.isInt64());
                EXPECT_LE (std::abs ((juce::int64) value - now), 2);
                break;
            }
        }
    }
}

TEST (NativeTable, TheTestCoversEveryNameOfTheTable)
{
    // Lists rather than sets: after sorting, a name entered twice on one side makes them differ
    // just as a missing one does. A native added to the table therefore needs a row in
    // tooFewCases, or this test fails.
    juce::StringArray tableNames, testedNames;

    for (auto& entry : NativeTable::entries())
        tableNames.add (entry.name);

    for (auto& c : tooFewCases)
        testedNames.add (c.name);

    // JUCE sorts case-sensitively with false, and the comparison is case-sensitive too, so the
    // rows must spell each name exactly as the table does.
    tableNames.sort (false);
    testedNames.sort (false);
    EXPECT_EQ (tableNames, testedNames);
}

TEST (NativeTable, EveryNameInAnyCaseGivesItsValueForTooFewArguments)
{
    // Fixes the time zone, so that the expected date texts do not depend on the machine running
    // the test.
    ScopedTimeZone utc ("UTC");

    for (auto& c : tooFewCases)
    {
        SCOPED_TRACE (c.name);

        // A fresh job each time: "abort" stops its run for good. Nobody answers
        // the listener calls, so "getItems" and "getFiles" keep their false.
        ScriptRun run ({}, { .permissionPreset = 1 });
        run.job->apiState.appListeners.remove (&run.app);
        run.run();

        // A native that needs three arguments gets "a" twice. The lower bound of 0 is for those
        // that need none: 0 - 1 converted to size_t would ask for an enormous vector. The changed
        // case of the name tests the lookup in the same call.
        expectValue (run.call (inOtherCase (c.name), std::vector<juce::var> ((size_t) std::max (0, c.needs - 1), "a")),
                     c.expected);
    }
}

TEST (NativeTable, NamesNothingAnswersGiveNoValue)
{
    ScriptRun run;
    run.run();

    // The first names look like relatives of natives in the table, such as endsWithString, but
    // have no entry of their own. The empty name and "echo2" show that a name must match as a
    // whole, not just by its beginning.
    for (auto* name : { "startsWithString", "startsWithIgnoreCaseString", "removeAllItems", "removeAllFiles",
                        "noSuchNative", "", "echo2" })
    {
        SCOPED_TRACE (name);
        // Two arguments are passed so that the answer cannot come from an argument check.
        // Undefined tells an unknown name apart from a native that answers false.
        expectValue (run.call (name, { "x", "y" }), Expect::voidValue);
    }
}

TEST (NativeTable, TooFewArgumentsNeverReachTheViewsOrThePrompts)
{
    ScriptRun run ({}, { .debugDialogs = true });
    run.run();
    // Forgets what the run itself sent to the application, so that the final check sees only the
    // calls made in the loop.
    run.app.clearCalls();

    // Each of these needs at least one argument and is called with none. A name that needs no
    // arguments would not belong here, because its call would be valid and could reach the
    // application.
    for (auto* name : { "dialog", "openFileDialog", "setFiles", "setItems", "setMainMessage", "setFileProperty",
                        "getFileProperty", "setGlobalVar", "setAllowedApps", "removeAllowedFolders", "cmd", "deletefile" })
        run.call (name);

    // An empty list means the argument check comes before anything is shown, asked or changed
    // through the application.
    EXPECT_EQ (run.app.getCalls(), juce::StringArray());
}
