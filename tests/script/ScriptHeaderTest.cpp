// The script header against a recording api object in a bare interpreter:
// every wrapper's native name and argument order, the fixed keys, the
// dropped results, the permission prompts and the keyword list.

#include "ScriptTestSupport.h"

#include "script/NativeTable.h"
#include "script/ScriptPermissions.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <map>

using namespace script_testing;

namespace
{
    // The size is passed along, so the end of the text does not depend on a terminating zero in
    // the embedded data.
    juce::String headerText()
    {
        return juce::String::fromUTF8 (BinaryData::ScriptHeader_js, BinaryData::ScriptHeader_jsSize);
    }

    /** An "api" whose call records its arguments and answers "result:<name>";
        "replaceInString" really replaces, "dialog" answers the prompt. */
    class RecordingApi : public juce::DynamicObject
    {
    public:
        RecordingApi()
        {
            // The script reaches natives through this one method. Its first two arguments are the
            // handles callptr and apiptr, the third is the native's name, and the script's own
            // arguments start at index 3. The tests below index the recorded calls by this layout.
            setMethod ("call", [this] (const NativeArguments& args)
            {
                // The arguments are only pointed to while the call lasts, so they are copied into
                // an array that can be kept.
                juce::Array<juce::var> call;

                for (int i = 0; i < args.numArguments; ++i)
                    call.add (args.arguments[i]);

                // Recorded before an answer is chosen, so a call shows up whichever branch answers
                // it.
                calls.add (call);
                // A call with fewer than three arguments has no name and is answered with the bare
                // "result:".
                const auto name = args.numArguments > 2 ? args.arguments[2].toString() : juce::String();

                // With the fixed answer instead, a question that the header builds through this
                // native would contain "result:replaceInString" in place of the path.
                if (name == "replaceInString" && actLikeNatives)
                    return juce::var (args.arguments[3].toString().replace (args.arguments[4].toString(), args.arguments[5].toString()));

                // Preset answers come before the dialog branch, so a test can override the
                // prompt's answer as well. Only replaceInString, while it acts like the native,
                // goes ahead of them.
                if (auto found = answers.find (name); found != answers.end())
                    return found->second;

                if (name == "dialog" && actLikeNatives)
                {
                    // The var returned below takes a counted reference and so becomes the owner of
                    // this object.
                    auto* result = new juce::DynamicObject();
                    // The tests use 1 for an accepted prompt and 0 for a refused one.
                    result->setProperty ("okay_button", okayAnswer);
                    return juce::var (result);
                }

                // The name in the answer lets a test see that a wrapper handed back the result of
                // the right native.
                return juce::var ("result:" + name);
            });
        }

        // Looks calls up by the native's name, not the wrapper's: a getFileIcon call is found
        // under getFileProperty. The result keeps the order of the calls, and each entry is a
        // complete call, so index 3 is the first script argument.
        juce::Array<juce::var> callsOf (const juce::String& name) const
        {
            juce::Array<juce::var> found;

            for (auto& call : calls)
                if (call[2].toString() == name)
                    found.add (call);

            return found;
        }

        // Grows over the life of the engine until a test clears it. It also holds the calls that
        // wrappers make on the side, such as the prompt's dialog and echo.
        juce::Array<juce::var> calls;
        std::map<juce::String, juce::var> answers;    // what a native answers instead of "result:<name>"
        // Off by default, so that replaceInString and dialog give the same fixed answer as the
        // others when only the forwarding is tested.
        bool actLikeNatives = false;
        int okayAnswer = 1;
    };

    // Runs the header alone in an interpreter, with the recording object in place of the real api.
    // The constructor fills in the handles and the state, run() then evaluates calls, and the test
    // reads what arrived from api.
    struct HeaderEngine
    {
        // The setup code runs after the header and so overrides the state the header starts with.
        // It uses the names as they stand in the header's text, without the digits a real run
        // adds. Without handles, the wrappers are expected to call nothing.
        explicit HeaderEngine (const juce::String& setup = "_debug_dialogs_ = 0;", bool withHandles = true)
        {
            engine.registerNativeObject ("api", api);
            auto header = headerText();

            // The replacements depend on the exact text of the header's two handle lines. If that
            // text changed, they would silently do nothing and '0x0' would stay. The first test
            // below holds the wording fixed.
            if (withHandles)
                header = header.replace ("callptr='0x0';", "callptr='c';").replace ("apiptr='0x0';", "apiptr='j';");
            else
                header = header.replace ("callptr='0x0';", "callptr='';").replace ("apiptr='0x0';", "apiptr='';");

            // The title "T" given here is the subject that most of the guarded wrappers show in
            // their prompts, which is why the table below expects "T" for them.
            const auto result = engine.execute ("var header={\"title\": \"T\"}; var gvar={\"flavour\": true};\r\n"
                                                + header + setup);
            // GoogleTest does not allow a fatal assertion in a constructor, so a header that fails
            // to run is reported and the test carries on.
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        }

        // Evaluates one expression and returns its value. A script error fails the test and names
        // the code, so callers need no check of their own.
        juce::var run (const juce::String& code)
        {
            auto outcome = juce::Result::ok();
            auto value = engine.evaluate (code, &outcome);
            EXPECT_TRUE (outcome.wasOk()) << outcome.getErrorMessage() << " in " << code;
            return value;
        }

        juce::JavascriptEngine engine;
        // Registering the object gives the engine a counted reference, and the engine then keeps
        // it alive. This pointer is for looking into the record and must not be deleted.
        RecordingApi* api = new RecordingApi();
    };

    // Makes distinct arguments so that a swapped pair is noticed: a count of 3 gives 'p0', 'p1',
    // 'p2', and a count of 0 gives an empty list.
    juce::String argumentList (int count)
    {
        juce::StringArray values;

        for (int i = 0; i < count; ++i)
            values.add ("'p" + juce::String (i) + "'");

        return values.joinIntoString (", ");
    }

    // A dropped result means that the native is called but the script gets undefined, whatever the
    // native answered.
    enum class Result { returned, dropped };

    struct Wrapper
    {
        const char* name;
        // Counts what the script passes; a fixed key is not included.
        int parameters;
        // Can differ from the wrapper's name, in case only (findFile calls findfile) or altogether
        // (matchesRegEx calls matchesWildcardRegEx).
        const char* native;
        Result result = Result::returned;
        const char* fixedKey = nullptr;   // inserted after the first two arguments
    };

    // Every wrapper without a permission check, in header order.
    const Wrapper plainWrappers[] = {
        { "echo", 1, "echo", Result::dropped }, { "setProgress", 1, "setProgress", Result::dropped },
        { "setMainMessage", 1, "setMainMessage", Result::dropped },
        { "isCanceled", 0, "isCanceled" }, { "abort", 1, "abort" },
        { "quit", 1, "quit", Result::dropped }, { "sleepMs", 1, "sleepMs", Result::dropped },
        { "getCurrentEpoch", 0, "getCurrentEpoch" }, { "epochToISO8601", 1, "epochToISO8601" },
        { "ISO8601ToEpoch", 1, "ISO8601ToEpoch" }, { "epochToFormatted", 2, "epochToFormatted" },
        { "levelFileAnalyse", 2, "levelFileAnalyse" }, { "levelFileProcess", 3, "levelFileProcess" },
        { "openUrl", 2, "openUrl" }, { "bytesToDescription", 1, "bytesToDescription" },
        { "toUpperCase", 1, "toUpperCase" }, { "toLowerCase", 1, "toLowerCase" },
        { "findFile", 2, "findfile" }, { "getFileBytes", 1, "getFileBytes" }, { "getPathInfo", 1, "getPathInfo" },
        { "readFile", 1, "readfile" }, { "writeFile", 2, "writefile" }, { "readFileBase64", 1, "readfilebase64" },
        { "writeFileBase64", 2, "writefilebase64" }, { "appendFile", 2, "appendfile" },
        { "fileExists", 1, "fileExists" }, { "fileWritable", 1, "fileWritable" },
        { "replaceRegEx", 4, "replaceRegEx" }, { "searchRegEx", 4, "searchRegEx" },
        { "matchesRegEx", 3, "matchesWildcardRegEx" },
        { "stringToObject", 1, "stringToObject" }, { "objectToString", 3, "objectToString" },
        { "addUnicodeEscapeChars", 1, "addEscapeChars" },
        { "dialog", 4, "dialog" }, { "openFileDialog", 3, "openFileDialog" }, { "saveFileDialog", 3, "saveFileDialog" },
        { "openFolderDialog", 2, "openFolderDialog" }, { "openFilesFoldersDialog", 3, "openFilesFoldersDialog" },
        { "getGlobalVar", 1, "getGlobalVar" }, { "getAllowedApps", 1, "getAllowedApps" },
        { "getAllowedFolders", 1, "getAllowedFolders" },
        { "getFiles", 0, "getFiles" }, { "setFiles", 1, "setFiles" },
        { "getFileProperty", 3, "getFileProperty" }, { "setFileProperty", 4, "setFileProperty" },
        { "removeFileProperty", 3, "removeFileProperty" },
        { "getFileIcon", 2, "getFileProperty", Result::returned, "file_icon" },
        { "getFileTooltip", 2, "getFileProperty", Result::returned, "file_tooltip" },
        { "getFileIconColor", 2, "getFileProperty", Result::returned, "file_icon_color" },
        { "getFileStatus", 2, "getFileProperty", Result::returned, "file_status" },
        { "setFileIcon", 3, "setFileProperty", Result::returned, "file_icon" },
        { "setFileTooltip", 3, "setFileProperty", Result::returned, "file_tooltip" },
        { "setFileIconColor", 3, "setFileProperty", Result::returned, "file_icon_color" },
        { "setFileStatus", 3, "setFileProperty", Result::returned, "file_status" },
        { "removeFileIcon", 2, "removeFileProperty", Result::returned, "file_icon" },
        { "removeFileTooltip", 2, "removeFileProperty", Result::returned, "file_tooltip" },
        { "removeFileIconColor", 2, "removeFileProperty", Result::returned, "file_icon_color" },
        { "removeFileStatus", 2, "removeFileProperty", Result::returned, "file_status" },
        { "getItems", 0, "getItems" }, { "setItems", 1, "setItems" },
        { "removeProperty", 2, "removeProperty" }, { "mergeObject", 2, "mergeObject" },
        { "getObjectKeyIndex", 2, "getObjectKeyIndex" }, { "setObjectKey", 3, "setObjectKey" },
        { "setObjectValue", 3, "setObjectValue" }, { "getObjectKey", 2, "getObjectKey" },
        { "getObjectValue", 2, "getObjectValue" }, { "getObjectSize", 1, "getObjectSize" },
        { "getFileSHA256", 1, "getFileSHA256" }, { "toFixed", 2, "toFixed" }, { "revealPath", 1, "revealPath" },
        { "replaceInString", 3, "replaceInString" }, { "concatArray", 2, "concatArray" },
        { "copywithinArray", 4, "copywithinArray" }, { "fillArray", 4, "fillArray" },
        { "lastindexofArray", 3, "lastindexofArray" }, { "reverseArray", 1, "reverseArray" },
        { "sortArray", 1, "sortArray" }, { "findSubString", 3, "findSubString" },
        { "findSubStringBTF", 3, "findSubStringBTF" }, { "containsString", 2, "containsString" },
        { "trimString", 1, "trimString" }, { "trimStartString", 1, "trimStartString" },
        { "trimEndString", 1, "trimEndString" }, { "unquotedString", 1, "unquotedString" },
        { "quotedString", 1, "quotedString" }, { "isQuotedString", 1, "isQuotedString" },
        { "hashCodeOfString", 1, "hashCodeOfString" }, { "equalsIgnoreCaseString", 2, "equalsIgnoreCaseString" },
        { "compareIgnoreCaseString", 2, "compareIgnoreCaseString" }, { "startsWithString", 2, "startsWithString" },
        { "startsWithIgnoreCaseString", 2, "startsWithIgnoreCaseString" }, { "endsWithString", 2, "endsWithString" },
        { "endsWithIgnoreCaseString", 2, "endsWithIgnoreCaseString" },
        { "stringContainsNonWhitespaceChars", 1, "stringContainsNonWhitespaceChars" },
        { "toHexString", 2, "toHexString" }, { "dropLastCharsString", 2, "dropLastCharsString" },
        { "getLastCharFromString", 2, "getLastCharFromString" }, { "paddedLeftString", 3, "paddedLeftString" },
        { "paddedRightString", 3, "paddedRightString" },
        { "getTimeComponents", 1, "getTimeComponents" }, { "getTimeDescription", 1, "getTimeDescription" },
        { "getApproximateTimeDescription", 1, "getApproximateTimeDescription" },
        { "checkDependencies", 1, "checkDependencies" }, { "getStringTokens", 3, "getStringTokens" },
        { "getFormDialog", 4, "getFormDialog" },
    };

    // What the script gets after an accepted prompt: the native's own value, or a number, 1 if the
    // native answered true and 0 otherwise.
    enum class Allowed { nativeResult, oneWhenDone };

    // One wrapper that asks before it calls its native. Several tests share the rows: they compare
    // the prompt with the header's form, the returned value after each answer, and the question
    // with the one in the native table.
    struct GuardedWrapper
    {
        const char* name;
        const char* arguments;      // script code
        const char* native;
        // True where the native table guards the native with the system prompt or the prompt for
        // each tool.
        bool system;
        const char* subject;
        // The text as the prompt receives it. In the shellExecute row the script argument reads
        // C:\\x.exe, which the interpreter takes as one backslash, and the question has two again
        // after the header's doubling.
        const char* question;
        Allowed allowed;
        // The refused value differs between similar wrappers: unzipFile gives 0 while deleteFile
        // gives undefined.
        const char* refused;        // "undefined" or "0"
    };

    // Backslashes in the paths show the header's doubling in the questions.
    const GuardedWrapper guardedWrappers[] = {
        { "cmd", "'tool', ['-a']", "cmd", true, "cmd", "Do you want to run : tool ?", Allowed::nativeResult, "undefined" },
        { "shellExecute", "'C:\\\\x.exe', 'a'", "shellExecute", true, "Shell execute", "Do you want to run : C:\\\\x.exe ?", Allowed::nativeResult, "undefined" },
        { "setAllowedApps", "'ffmpeg', '/bin/ffmpeg'", "setAllowedApps", true, "T", "Allow app install ffmpeg?", Allowed::oneWhenDone, "0" },
        { "removeAllowedApps", "'ffmpeg'", "removeAllowedApps", true, "T", "Allow app removal ffmpeg?", Allowed::oneWhenDone, "0" },
        { "downloadFile", "'d:\\\\t.zip', 'http://u', 'b'", "downloadFile", false, "T",
          "Do you want to download\nhttp://u\nsaved to\nd:\\\\t.zip ?", Allowed::nativeResult, "0" },
        { "unzipFile", "'a\\\\z.zip', 'b\\\\c', true", "unzipFile", false, "T", "Do you want to unzip\na\\\\z.zip\nto b\\\\c ?", Allowed::nativeResult, "0" },
        { "deleteFile", "'a\\\\f'", "deletefile", false, "T", "Delete file?\na\\\\f", Allowed::nativeResult, "undefined" },
        { "copyFile", "'a\\\\f', 'b'", "copyfile", false, "T", "Copy file\na\\\\f\nto\nb", Allowed::nativeResult, "undefined" },
        { "renameFile", "'a', 'b\\\\g'", "renamefile", false, "T", "Rename file?\na\nto\nb\\\\g", Allowed::nativeResult, "undefined" },
        { "deleteFolder", "'d\\\\e'", "deletefolder", false, "T", "Delete folder and all files in it?\nd\\\\e", Allowed::nativeResult, "undefined" },
        { "makeFolder", "'m\\\\n'", "makefolder", false, "T", "Create folder?\nm\\\\n", Allowed::nativeResult, "undefined" },
        { "setGlobalVar", "'k', 5", "setGlobalVar", false, "T", "Update Global Variable?\nSet 'k' to 5", Allowed::oneWhenDone, "0" },
        { "removeGlobalVar", "'k'", "removeGlobalVar", false, "T", "Remove Global Variable?\n'k'", Allowed::oneWhenDone, "0" },
        { "setAllowedFolders", "'out', '/o'", "setAllowedFolders", false, "T", "Update folder whitelist?\nAllow 'out' to\n\n/o", Allowed::oneWhenDone, "0" },
        { "removeAllowedFolders", "'out'", "removeAllowedFolders", false, "T", "Remove folder whitelist?\n'out'", Allowed::oneWhenDone, "0" },
        { "launchInBrowser", "'http://x'", "launchInDefaultBrowser", false, "T", "Do you want open browser to:\nhttp://x ?", Allowed::nativeResult, "undefined" },
    };
}

TEST (ScriptHeader, ParsesAndHasCrLfLineEnds)
{
    // Building the engine runs the whole header, and its constructor reports a parse error.
    HeaderEngine engine;
    const auto text = headerText();
    // The job's first state line is appended straight after this, so the header has to end its
    // last line itself.
    EXPECT_TRUE (text.endsWith ("*/\r\n"));
    // Once the pairs are removed, any line feed left over stood without its carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // HeaderEngine searches for these two assignments to put its handles in.
    EXPECT_TRUE (text.contains ("var callptr='0x0';\r\nvar apiptr='0x0';"));
}

TEST (ScriptHeader, EveryPlainWrapperForwardsItsArgumentsInOrder)
{
    HeaderEngine engine;

    for (auto& wrapper : plainWrappers)
    {
        SCOPED_TRACE (wrapper.name);
        // One engine serves all rows, so the record is emptied to make the count below belong to
        // this wrapper alone.
        engine.api->calls.clear();
        const auto value = engine.run (juce::String (wrapper.name) + "(" + argumentList (wrapper.parameters) + ")");

        ASSERT_EQ (engine.api->calls.size(), 1);
        juce::Array<juce::var> expected { "c", "j", wrapper.native };

        for (int i = 0; i < wrapper.parameters; ++i)
        {
            // The key goes in front of the third parameter: setFileIcon sends p0, p1, "file_icon",
            // p2.
            if (wrapper.fixedKey != nullptr && i == 2)
                expected.add (wrapper.fixedKey);

            expected.add ("p" + juce::String (i));
        }

        // With two parameters the loop ends before it reaches the key's place, so the key is added
        // at the end: getFileIcon sends p0, p1, "file_icon".
        if (wrapper.fixedKey != nullptr && wrapper.parameters == 2)
            expected.add (wrapper.fixedKey);

        EXPECT_EQ (json (engine.api->calls[0]), json (expected));

        if (wrapper.result == Result::returned)
        {
            EXPECT_EQ (value.toString(), "result:" + juce::String (wrapper.native));
        }
        else
        {
            // The native answered with a text, so an empty value here means that the wrapper threw
            // it away.
            EXPECT_TRUE (value.isVoid() || value.isUndefined());
        }
    }
}

TEST (ScriptHeader, RemovingAllFilesOrItemsSetsThemEmpty)
{
    // No native has the wrappers' own names: they empty the list and the
    // items through the natives that set them.
    HeaderEngine engine;

    // The empty values differ in kind, a list for the files and an object for the items, and the
    // JSON comparison below tells [] from {}.
    const struct { const char* wrapper; const char* native; juce::var empty; } cases[] {
        { "removeAllFiles()", "setFiles", juce::Array<juce::var>() },
        { "removeAllItems()", "setItems", new juce::DynamicObject() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wrapper);
        engine.api->calls.clear();
        EXPECT_EQ (engine.run (c.wrapper).toString(), "result:" + juce::String (c.native));
        ASSERT_EQ (engine.api->calls.size(), 1);
        EXPECT_EQ (json (engine.api->calls[0]), json (juce::Array<juce::var> { "c", "j", c.native, c.empty }));
    }
}

TEST (ScriptHeader, LeftOutParametersArriveAsUndefined)
{
    HeaderEngine engine;
    engine.run ("replaceRegEx('text')");
    const auto call = engine.api->calls.getLast();
    // Three leading entries and the wrapper's four parameters make seven, though the script passed
    // only one. The pattern is at index 4 and the flags at index 6, so a native can rely on the
    // positions.
    ASSERT_EQ (call.size(), 7);
    EXPECT_TRUE (call[4].isUndefined());
    EXPECT_TRUE (call[6].isUndefined());
}

TEST (ScriptHeader, WrappersDoNothingWithoutHandles)
{
    // The permission is given and the monitor is off, which leaves the empty handles as the reason
    // why nothing is called.
    HeaderEngine engine ("_debug_dialogs_ = 0; _permission_changes_ = 1;", false);

    for (auto& wrapper : plainWrappers)
    {
        SCOPED_TRACE (wrapper.name);
        const auto value = engine.run (juce::String (wrapper.name) + "(" + argumentList (wrapper.parameters) + ")");
        EXPECT_TRUE (value.isVoid() || value.isUndefined());
    }

    // Guarded wrappers return what they return when refused.
    EXPECT_EQ ((int) engine.run ("setGlobalVar('a', 'b')"), 0);
    EXPECT_TRUE (engine.run ("deleteFile('x')").isVoid());
    // The record is not cleared in between, so this covers the loop and both guarded calls,
    // including any prompt they might have asked.
    EXPECT_TRUE (engine.api->calls.isEmpty());
}

TEST (ScriptHeader, GuardedWrappersAskTheirPromptAndHonourTheAnswer)
{
    for (auto& wrapper : guardedWrappers)
    {
        // Each answer gets its own engine, so neither the recorded calls nor the permission state
        // carry over.
        for (const int answer : { 1, 0 })
        {
            SCOPED_TRACE (juce::String (wrapper.name) + " answered " + juce::String (answer));

            // Monitor on and the system permission given: every guarded call asks the debug prompt.
            HeaderEngine engine ("_debug_dialogs_ = 1; _permission_changes_ = 1;");
            engine.api->actLikeNatives = true;
            engine.api->okayAnswer = answer;
            const auto value = engine.run (juce::String (wrapper.name) + "(" + wrapper.arguments + ")");

            // The form is the prompt's only argument.
            const auto prompts = engine.api->callsOf ("dialog");
            // Exactly one prompt: with the system permission already given, only the debug prompt
            // is left, even for the system wrappers.
            ASSERT_EQ (prompts.size(), 1);
            // The dialog wrapper passes four parameters on, so the three that were left out arrive
            // as undefined after the form at index 3.
            EXPECT_TRUE (prompts[0][4].isUndefined() && prompts[0][5].isUndefined() && prompts[0][6].isUndefined());
            // The expected form comes from the C++ side, so the header and ScriptPermissions have
            // to build the same prompt.
            EXPECT_EQ (json (prompts[0][3]),
                       json (ScriptPermissions::makePromptForm ("Debug Permission check", wrapper.subject, wrapper.question)));

            const auto nativeCalls = engine.api->callsOf (wrapper.native);

            if (answer == 1)
            {
                ASSERT_EQ (nativeCalls.size(), 1);
                EXPECT_EQ (nativeCalls[0][0].toString(), "c");

                if (wrapper.allowed == Allowed::oneWhenDone)
                {
                    // A native that answers anything but true did not do its work.
                    EXPECT_TRUE ((value.isInt() || value.isInt64()) && (int) value == 0) << value.toString();
                }
                else
                {
                    EXPECT_EQ (value.toString(), "result:" + juce::String (wrapper.native));
                }
            }
            else
            {
                EXPECT_TRUE (nativeCalls.isEmpty());
                // Comparing two truth values checks both directions: a row with "0" must give the
                // integer 0, and a row with "undefined" must not. The type is tested as well
                // because an undefined value also converts to 0.
                EXPECT_EQ (juce::String (wrapper.refused) == "0", (value.isInt() || value.isInt64()) && (int) value == 0);
                EXPECT_EQ (juce::String (wrapper.refused) == "undefined", value.isVoid() || value.isUndefined());
            }
        }
    }
}

// Recipes compare with 1: the store wrappers answer 1 only when the native
// did its work, and 0 when it refused (false, or 0 for a refused permission).
TEST (ScriptHeader, StoreWrappersAnswerWhatTheirNativeDid)
{
    for (auto& wrapper : guardedWrappers)
    {
        if (wrapper.allowed != Allowed::oneWhenDone)
            continue;

        // The natives refuse in two ways, with false and with 0, and both must come out as the
        // integer 0.
        for (const auto& [answer, expected] : { std::pair<juce::var, int> { true, 1 }, { false, 0 }, { 0, 0 } })
        {
            SCOPED_TRACE (juce::String (wrapper.name) + " answered " + json (answer));
            // The permission is given and the monitor is off, and a prompt would be accepted by
            // default, so the native's answer alone decides the result.
            HeaderEngine engine ("_debug_dialogs_ = 0; _permission_changes_ = 1;");
            engine.api->actLikeNatives = true;
            engine.api->answers[wrapper.native] = answer;

            const auto value = engine.run (juce::String (wrapper.name) + "(" + wrapper.arguments + ")");
            // The type check rules out a wrapper that passes the native's true straight through,
            // since true also converts to 1.
            EXPECT_TRUE ((value.isInt() || value.isInt64()) && (int) value == expected) << json (value) << " " << json (engine.api->calls.getLast());
            EXPECT_EQ (engine.api->callsOf (wrapper.native).size(), 1);
        }
    }
}

TEST (ScriptHeader, SystemPromptIsAskedOncePerRun)
{
    for (const int answer : { 1, 0 })
    {
        SCOPED_TRACE (answer);
        // The permission state is left at the header's -1, which stands for not asked yet.
        HeaderEngine engine ("_debug_dialogs_ = 0;");
        engine.api->actLikeNatives = true;
        engine.api->okayAnswer = answer;

        engine.run ("cmd('tool', [])");
        const auto prompts = engine.api->callsOf ("dialog");
        ASSERT_EQ (prompts.size(), 1);
        EXPECT_EQ (json (prompts[0][3]),
                   json (ScriptPermissions::makePromptForm ("System Permission check", "cmd", "Do you want to run : tool ?")));
        // The echo shows the two states at the time of asking, the permission at -1 and the
        // monitor at 0.
        EXPECT_EQ (engine.api->callsOf ("echo")[0][3].toString(), "System Permission Check -1 0");

        // The second call asks nothing: allowed after okay (trusted, monitor off), refused after cancel.
        engine.run ("cmd('tool', [])");
        EXPECT_EQ (engine.api->callsOf ("dialog").size(), 1);
        // The record covers both calls: two reach the native after an accepted prompt, and after a
        // refusal neither does.
        EXPECT_EQ (engine.api->callsOf ("cmd").size(), answer == 1 ? 2 : 0);
    }
}

TEST (ScriptHeader, NativeQuestionsMatchTheHeaderQuestions)
{
    // The natives ask the header's own questions when they ask themselves.
    for (auto& wrapper : guardedWrappers)
    {
        SCOPED_TRACE (wrapper.name);
        HeaderEngine engine ("_debug_dialogs_ = 1; _permission_changes_ = 1;");
        engine.api->actLikeNatives = true;
        // Running the wrapper yields the exact argument list a native would receive, which is then
        // given to the native's own question function.
        engine.run (juce::String (wrapper.name) + "(" + wrapper.arguments + ")");

        const auto call = engine.api->callsOf (wrapper.native)[0];
        // The table is searched by the native's name, so deleteFile is looked up as deletefile.
        const auto* entry = NativeTable::find (wrapper.native);
        ASSERT_NE (entry, nullptr);
        ASSERT_NE (entry->question, nullptr);
        // A tool's guard asks the system prompt, once for each tool.
        const auto systemPrompt = entry->guard == PermissionGuard::system || entry->guard == PermissionGuard::tool;
        EXPECT_EQ (systemPrompt, wrapper.system);
        EXPECT_NE (entry->guard, PermissionGuard::none);

        // The argument object only points into this array, so the copy must stay alive until the
        // question has been built.
        auto values = *call.getArray();
        const NativeArguments args (juce::var(), values.begin(), values.size());
        // Both sides must agree to the character, including the doubled backslashes in paths.
        EXPECT_EQ (entry->question (args), juce::String (wrapper.question));

        // An entry without a fixed subject leaves nothing to compare here.
        if (entry->promptSubject != nullptr)
        {
            EXPECT_EQ (juce::String (entry->promptSubject), juce::String (wrapper.subject));
        }
    }
}

TEST (ScriptHeader, FunctionLinesAndKeywordBlock)
{
    juce::StringArray lines;
    lines.addLines (headerText());

    // Empty lines at the end are dropped so that the last line is the one that closes the keyword
    // block.
    while (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);

    juce::StringArray functionNames;

    // Only lines that begin with the word count, so indented or inline functions are left out.
    for (auto& line : lines)
        if (line.startsWith ("function "))
            functionNames.add (line.fromFirstOccurrenceOf ("function ", false, false).upToFirstOccurrenceOf ("(", false, false));

    // These four stand in neither table: the two permission checks and the two wrappers that send
    // an empty value.
    juce::StringArray expectedNames { "checkDebugPermission", "checkSystemPermission", "removeAllFiles", "removeAllItems" };

    for (auto& wrapper : plainWrappers)
        expectedNames.add (wrapper.name);

    for (auto& wrapper : guardedWrappers)
        expectedNames.add (wrapper.name);

    // 106 plain wrappers, 16 guarded ones and the 4 named above make 126. A new wrapper changes
    // this number and needs a row in one of the tables.
    EXPECT_EQ (functionNames.size(), 126);
    functionNames.sort (false);
    // Sorting takes the order out of the comparison, but a function declared twice in the header
    // would still show as an extra entry.
    expectedNames.sort (false);
    EXPECT_EQ (functionNames, expectedNames);

    const auto start = lines.indexOf ("/*KEYWORDS");
    // A missing block gives -1, and the loops below would then read the whole header as keywords.
    ASSERT_GE (start, 0);
    EXPECT_EQ (lines[lines.size() - 1], "*/");

    juce::StringArray entries;

    // Runs from the line after the opening to the line before the closing one. Lines with dashes
    // are headings and are collected separately below.
    for (int i = start + 1; i < lines.size() - 1; ++i)
        if (lines[i].isNotEmpty() && ! lines[i].contains ("---"))
            entries.add (lines[i]);

    // Order and repeats both count: indexOf stands three times because three of the groups list
    // it.
    const juce::StringArray expectedEntries {
        "folders.home", "folders.output", "folders.temp", "folders.recipes", "folders.content", "folders.bin", "gvar", "isCanceled",
        "var", "if", "else", "do", "null", "while", "for", "break", "continue", "undefined", "function", "return", "true", "false", "new", "typeof",
        "dump", "clone",
        "contains", "remove", "join", "push", "splice", "indexOf",
        "substring", "indexOf", "charAt", "charCodeAt", "fromCharCode", "split",
        "contains", "remove", "join", "push", "splice", "indexOf",
        "dump", "clone",
        "stringify",
        "parseInt", "parseFloat",
        "Math.abs", "Math.round", "Math.random", "Math.randInt", "Math.min", "Math.max", "Math.range", "Math.sign",
        "Math.toDegrees", "Math.toRadians", "Math.sin", "Math.asin", "Math.sinh", "Math.asinh", "Math.cos", "Math.acos",
        "Math.cosh", "Math.acosh", "Math.tan", "Math.atan", "Math.tanh", "Math.atanh", "Math.log", "Math.log10", "Math.exp",
        "Math.pow", "Math.sqr", "Math.sqrt", "Math.ceil", "Math.floor",
        "Math.PI", "Math.E", "Math.SQRT2", "Math.SQRT1_2", "Math.LN2", "Math.LN10", "Math.LOG2E", "Math.LOG10E",
    };
    EXPECT_EQ (entries, expectedEntries);

    juce::StringArray headings;

    for (int i = start + 1; i < lines.size() - 1; ++i)
        if (lines[i].contains ("---"))
            headings.add (lines[i].upToFirstOccurrenceOf (" ---", false, false));

    // The first heading comes from a line inside the block, not from the opening line, which the
    // loop skips.
    EXPECT_EQ (headings, juce::StringArray ({ "KEYWORDS", "Object", "Array", "STRING", "ARRAY", "OBJECT (var)", "JSON", "Integer", "MATH" }));
}
