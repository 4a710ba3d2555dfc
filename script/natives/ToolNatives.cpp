/*
 * Starts allow-listed programs for scripts and hands documents, folders and web addresses to the
 * desktop opener. cmd and shellExecute take a tool through the same gates in a fixed order:
 * findAllowedPath turns the name into a path, openTool opens and checks the file,
 * approveFingerprint compares that open file's fingerprint with the recorded one. cmd then waits
 * for the output and returns it as text, while shellExecute leaves the running child to a detached
 * thread. The state they share is api.commandHashes, changed here by approveFingerprint alone, so
 * an approval given through one native also counts for the other.
 */
#include "script/natives/ToolNatives.h"

#include "app/WebAddress.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopOpener.h"
#include "platform/ExecutableFile.h"
#include "platform/FileOperations.h"
#include "script/CommandHashes.h"
#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"
#include "script/ToolConfinement.h"
#include "script/ToolRunner.h"

#include <juce_events/juce_events.h>

#include <sys/stat.h>
#include <thread>

namespace ToolNatives
{
    namespace
    {
        using namespace native;

        // findAllowedPath (through allowListEntries) and checkDependencies both read the store of
        // this name, so what a script asks about and what may run come from one list.
        constexpr const char* allowListStore = "allowed_apps";

        // Starts from an empty set: if the callback fills in nothing, findAllowedPath matches
        // nothing and no tool can run.
        juce::NamedValueSet allowListEntries (CoreJS_Api& api)
        {
            juce::NamedValueSet entries;
            api.callApp ([&] (AppListener& l) { l.getStoreEntries (allowListStore, entries); });
            return entries;
        }

        /** The allow-list path for a name: its entry's value, or the name
            itself when it equals an entry's path exactly. Never a PATH search,
            never a path relative to the working folder. */
        juce::String findAllowedPath (CoreJS_Api& api, const juce::String& name)
        {
            const auto entries = allowListEntries (api);

            // Entry names are tried before paths. With an entry "conv" for "/opt/conv", both
            // "conv" and "/opt/conv" give "/opt/conv"; "opt/conv" gives nothing.
            for (auto& entry : entries)
                if (entry.name.toString() == name)
                    return entry.value.toString();

            for (auto& entry : entries)
                if (name.isNotEmpty() && entry.value.toString() == name)
                    return name;

            // An empty path means "not in the list". openTool refuses it because it does not begin
            // with '/', and shellExecute takes it as the sign to treat the name as a document.
            return {};
        }

        /** Everything from the given recipe argument on; arrays give their elements. */
        juce::StringArray collectArguments (const NativeArguments& args, int from)
        {
            juce::StringArray arguments;

            for (int i = from; i < countArguments (args); ++i)
            {
                const auto value = arg (args, i);

                // One level of array is unfolded, and nothing is split at spaces: with from = 1,
                // the call ("tool", "-a", ["b c", "d"]) gives the three arguments "-a", "b c" and
                // "d". An empty array adds no argument.
                if (auto* array = value.getArray())
                {
                    for (auto& element : *array)
                        arguments.add (element.toString());
                }
                else
                {
                    arguments.add (value.toString());
                }
            }

            return arguments;
        }

        // Asks for the message manager without creating one, so the question has no side effect;
        // where there is none, no thread is the message thread and the answer is false.
        bool isOnMessageThread()
        {
            auto* manager = juce::MessageManager::getInstanceWithoutCreating();
            return manager != nullptr && manager->isThisTheMessageThread();
        }

        // Reads consent from the dialog's answer, and anything unclear counts as a refusal. A
        // result that was left void is no object, and a missing "okay_button" is neither a bool
        // nor a number, so both give false.
        bool isContinue (const juce::var& result)
        {
            if (! result.isObject())
                return false;

            const auto okay = result["okay_button"];
            // The form's Continue button returns 1, and true is taken as well. The type test comes
            // first because a var converts freely: without it the text "1" would also pass.
            return okay.isBool() ? (bool) okay : (okay.isInt() || okay.isInt64() || okay.isDouble()) && (double) okay == 1.0;
        }

        /** Opens and checks the allow-listed file; logs and gives false when it cannot run. */
        bool openTool (CoreJS_Api& api, const juce::String& name, const juce::String& path, ExecutableFile& file)
        {
            // Logs the particular reason with the path, then the general line, and returns false
            // so that each case below can refuse in a single return.
            auto refuse = [&] (const juce::String& why)
            {
                api.logLine ("ERROR " + name + why + path);
                api.logLine ("cmd app not recognized");
                return false;
            };

            // Covers a name that is not in the list (empty path) as well as a relative entry,
            // which would otherwise be looked up from the working folder.
            if (! path.startsWithChar ('/'))
                return refuse (" cmd app file does not exist ");

            switch (file.open (path))
            {
                case ExecutableFile::Problem::none:             return true;
                case ExecutableFile::Problem::missing:          return refuse (" cmd app file does not exist ");
                case ExecutableFile::Problem::notRegular:       return refuse (" cmd app file is no regular file ");
                case ExecutableFile::Problem::writableByOthers: return refuse (" cmd app file may be changed by other users ");
                case ExecutableFile::Problem::unreadable:       return refuse (" cmd app file cannot be read ");
            }

            // Reached only by a value that no case names; the tool is then refused.
            return false;
        }

        /** The fingerprint gate: true when this path may run with this fingerprint. */
        bool approveFingerprint (CoreJS_Api& api, const juce::String& name, const juce::String& path,
                                 const juce::String& fingerprint)
        {
            // Needs an absolute path, which openTool has checked before. The full path is the
            // table's key, so one tool listed under two names has one record.
            const auto fullPath = juce::File (path).getFullPathName();
            auto& table = api.commandHashes;
            const auto recorded = table.find (fullPath);

            if (recorded != table.end() && recorded->second == fingerprint)
                return true;

            // A tool is known only through a table that was read and takes the
            // new line: otherwise a tool swapped later would pass as new again.
            if (recorded == table.end() && api.commandHashesRead)
            {
                // The entry goes in before the save and comes out again if the save fails. Without
                // the erase below, the next call in this job would find the tool recorded and run
                // it without asking.
                table[fullPath] = fingerprint;

                if (CommandHashes::save (api))
                {
                    api.logLine ("Added " + juce::File (fullPath).getFileName() + " to known ");
                    return true;
                }

                table.erase (fullPath);
            }

            // Three cases arrive here: a recorded path with another fingerprint, a table that was
            // not read, and a new entry that could not be saved. The last two show "(not known)"
            // as the old value.
            api.logLine ("cmd app has been changed ! new " + fingerprint + " vs old "
                         + (recorded != table.end() ? recorded->second : juce::String ("(not known)")));

            // A job that is being stopped opens no dialog; the unasked question counts as a
            // refusal.
            if (api.shouldStop())
                return false;

            // Stays void unless the dialog writes an answer. It is read as soon as callApp
            // returns, so showDialog has to fill it before then.
            juce::var result;
            const auto form = makeChangedToolForm (name, recorded != table.end());
            api.callApp ([&] (AppListener& l) { l.showDialog ("korvantix.app", {}, {}, form, {}, &result); });

            if (! isContinue (result))
            {
                api.logLine ("denied new version of " + name);
                return false;
            }

            // Replaces the old fingerprint, so the next call with the same file passes at the
            // first comparison without a question.
            table[fullPath] = fingerprint;
            CommandHashes::save (api);
            api.logLine ("accepted new version of " + name);
            return true;
        }

        /** A regular file that xdg-open would hand to a program to run instead of a viewer. */
        bool couldLaunchSomething (const juce::File& file)
        {
            // stat follows symbolic links, so a link is judged by the file it leads to. Folders
            // are let through first because their execute bits mean permission to enter, not to
            // run.
            struct stat info {};

            if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || S_ISDIR (info.st_mode))
                return false;

            // One execute bit of any class is enough: mode 0644 passes as a document, 0744 does
            // not. A .desktop file counts even without such a bit, since it describes a program to
            // start.
            return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0
                || file.hasFileExtension (".desktop");
        }

        juce::File toAbsoluteFile (const juce::String& text)
        {
            return recipePathFile (text);
        }
    }

    // Builds the question that approveFingerprint shows. The key "okay_button" and its return
    // value 1 are what isContinue looks for, so they must change together with it.
    juce::var makeChangedToolForm (const juce::String& toolName, bool recorded)
    {
        // Each new DynamicObject is reference-counted and gets its owner when it is wrapped in a
        // juce::var, here and for the objects below.
        auto bounds = [] (std::initializer_list<std::pair<const char*, int>> values)
        {
            auto* object = new juce::DynamicObject();

            for (auto& [key, value] : values)
                object->setProperty (key, value);

            return juce::var (object);
        };

        auto* header = new juce::DynamicObject();
        header->setProperty ("type", "text");
        // A tool whose fingerprint could not be read or kept has no recorded
        // one to differ from: it is new to the program, not changed.
        header->setProperty ("label", recorded ? "Detected the program '" + toolName + "' has been changed.\n"
                                                 "Continue if the app has been updated by you.\n"
                                                 "Or Cancel if this was not expected"
                                               : "The program '" + toolName + "' is not known yet.\n"
                                                 "Continue if you installed it yourself.\n"
                                                 "Or Cancel if this was not expected");
        header->setProperty ("just", "l");
        header->setProperty ("bounds", bounds ({ { "x", 5 }, { "h", 75 }, { "w", 500 } }));

        auto* okay = new juce::DynamicObject();
        okay->setProperty ("is_okay", true);
        okay->setProperty ("type", "button");
        okay->setProperty ("label", "Continue");
        // The buttons sit side by side: this one spans 5 to 250 (5 + 245), the other 255 to 500.
        okay->setProperty ("bounds", bounds ({ { "x", 5 }, { "w", 245 } }));
        okay->setProperty ("returns", 1);

        auto* cancel = new juce::DynamicObject();
        cancel->setProperty ("is_cancel", true);
        cancel->setProperty ("type", "button");
        cancel->setProperty ("label", "Cancel");
        cancel->setProperty ("bounds", bounds ({ { "y", -1 }, { "x", 255 }, { "w", 245 } }));
        cancel->setProperty ("returns", 0);

        auto* form = new juce::DynamicObject();
        form->setProperty ("header2", juce::var (header));
        form->setProperty ("okay_button", juce::var (okay));
        form->setProperty ("cancel_button", juce::var (cancel));
        return juce::var (form);
    }

    // Gives the tool's output as text, or false when it was refused or failed, so a script can
    // tell silence from failure by the type.
    juce::var cmd (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto name = argText (args, 0);

        // Comes before the lookup and the fingerprint gate, so a refused call opens no file,
        // records nothing and asks nothing.
        if (isOnMessageThread())
        {
            api.logLine ("cmd refused to run " + name + " from a dialog callback: the window would freeze while it runs");
            return false;
        }

        const auto path = findAllowedPath (api, name);
        ExecutableFile file;

        // The order matters: the fingerprint is taken only after openTool has succeeded. An
        // unlisted name also ends here, through its empty path.
        if (! openTool (api, name, path, file) || ! approveFingerprint (api, name, path, file.getFingerprint()))
            return false;

        juce::MemoryBlock output;

        if (! ToolRunner::runChildProcess (api, name, path, file, collectArguments (args, 1), output))
            return false;

        return ToolRunner::toOutputText (output.getData(), output.getSize());
    }

    // A name found in the allow-list is started as a program; any other is taken as a document or
    // folder. True means that the start or the hand-over worked and says nothing of how the
    // program ends.
    juce::var shellExecute (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto name = argText (args, 0);

        if (const auto path = findAllowedPath (api, name); path.isNotEmpty())
        {
            // Refused only in the tool branch, where approval may need a dialog; documents and
            // folders can still be opened from a callback.
            if (isOnMessageThread())
            {
                api.logLine ("shellExecute refused to start " + name + " from a dialog callback");
                return false;
            }

            auto file = std::make_shared<ExecutableFile>();

            // An allow-list value is any text: only an absolute one may become
            // a juce::File (which asserts on the others), as in "cmd".
            if (! path.startsWithChar ('/') || ! juce::File (path).existsAsFile())
            {
                api.logLine ("ShellExecute error The specified file was not found.");
                return false;
            }

            if (! openTool (api, name, path, *file) || ! approveFingerprint (api, name, path, file->getFingerprint()))
                return false;

            const auto arguments = collectArguments (args, 1);
            const auto temporaryFolder = ToolRunner::temporaryFolderFor (api, "shellExecute");
            const auto workingFolder = juce::File (path).getParentDirectory().getFullPathName();
            Landlock::Ruleset confinement;

            // Must run before makeLaunch, which takes the prepared ruleset. If it fails, the tool
            // is not started at all rather than started without confinement.
            if (! ToolConfinement::prepare (api, "shellExecute", name, arguments, workingFolder, confinement))
                return false;

            // Shared with the reading thread, whose copy keeps the child alive after this function
            // has returned.
            auto child = std::make_shared<ChildProcess>();
            const auto launch = ToolRunner::makeLaunch (api, *file, path, arguments, workingFolder, temporaryFolder, confinement);

            if (juce::String error; ! child->start (launch, error))
            {
                api.logLine ("ShellExecute error " + error);
                return false;
            }

            // Not waited for: its output is read and dropped so that it never
            // blocks on a full pipe, and it is reaped when it ends.
            std::thread ([child]
            {
                OutputBuffer discarded;

                while (! child->hasExited())
                {
                    child->pump (discarded, 500);
                    // Emptied after each round, so a long-running program's output does not pile
                    // up in memory.
                    discarded.clear();
                }

                child->reap();
            }).detach();

            return true;
        }

        // Not a tool: an existing document or folder, given by its absolute path.
        const auto target = toAbsoluteFile (name);

        // An empty name is turned down by itself, whatever file the path conversion made of it.
        if (name.isEmpty() || ! target.exists())
            return false;

        // Without this test a script could start an unlisted program by passing its path as if it
        // were a document.
        if (couldLaunchSomething (target))
        {
            api.logLine ("ShellExecute error " + target.getFullPathName() + " is a program that is not in the allowed apps");
            return false;
        }

        if (! api.desktopOpener->openPath (target))
        {
            api.logLine ("ShellExecute error There is no application associated with the given file name extension.");
            return false;
        }

        return true;
    }

    juce::var launchInDefaultBrowser (CoreJS_Api& api, const NativeArguments& args)
    {
        auto text = argText (args, 0);

        // A bare mail address gets its scheme here. Text that has a colon is left alone, so a web
        // address with '@' in it stays a web address.
        if (text.containsChar ('@') && ! text.containsChar (':'))
            text = "mailto:" + text;

        // The cookbook's own check, before juce::URL (which asserts on
        // escapes that decode to no UTF-8) ever sees the text.
        if (! (WebAddress::isBrowsable (text) || WebAddress::isMailAddress (text)) || ! WebAddress::hasDecodableEscapes (text))
            return false;

        return api.desktopOpener->openUrl (juce::URL (text));
    }

    // Opens a folder itself but shows a file within its folder. The answer is true even when the
    // path does not exist and nothing was opened.
    juce::var revealPath (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto target = toAbsoluteFile (argText (args, 0));

        if (target.isDirectory())
            api.desktopOpener->openPath (target);
        else if (target.existsAsFile())
            api.desktopOpener->revealFile (target);

        return true;
    }

    // Gives the first name that has no path in the allow-list, or false when none is lacking: for
    // "a,b,c" with only "a" listed the answer is "b". The file behind a path is not looked at.
    juce::var checkDependencies (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto list = argText (args, 0);

        if (list.isEmpty())
            return false;

        juce::StringArray names;
        names.addTokens (list, ",", {});

        for (auto& name : names)
        {
            // An empty name (",," or a comma at the end) has no entry; the
            // stores take no empty key.
            if (name.isEmpty())
                return name;

            // Declared inside the loop so that it starts empty for each name; a value left from
            // the name before would hide a missing entry.
            juce::String value;
            api.callApp ([&] (AppListener& l) { l.getStoreValue (allowListStore, name, value); });

            if (value.isEmpty())
                return name;
        }

        return false;
    }
}
