/*
 * Runs an outside tool and shares its output between the caller and the script while the tool is
 * alive. Each pump of the child fills a fresh buffer, which goes two ways: into a capped store
 * handed over once at the end, and into a relay that offers the newest part to the script's
 * callback. The preparation depends on its order: the temporary folder is made first, then the
 * working folder is chosen, the confinement is built, and only then does the child start.
 * Whichever way the tool ends, a short final read and the reaping of the child follow.
 */
#include "script/ToolRunner.h"

#include "platform/ChildProcess.h"
#include "platform/ExecutableFile.h"
#include "platform/FileOperations.h"
#include "script/CoreJS_Api.h"
#include "script/JavascriptLiteral.h"
#include "script/NativeHelpers.h"
#include "script/ToolConfinement.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <unistd.h>

namespace ToolRunner
{
    namespace
    {
        // Falls back in three steps: the tool's own folder, the run's temporary folder, the
        // system's.
        juce::String chooseWorkingFolder (CoreJS_Api& api, const juce::String& toolPath)
        {
            const auto own = juce::File (toolPath).getParentDirectory();

            // This asks about the program's own permissions, not about what the confinement will
            // grant. A folder that is not there fails the test too.
            if (::access (own.getFullPathName().toRawUTF8(), W_OK) == 0)
                return own.getFullPathName();

            if (juce::File::isAbsolutePath (api.tempFolder) && juce::File (api.tempFolder).isDirectory())
                return api.tempFolder;

            return juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
        }

        // Continuation bytes have the form 10xxxxxx: 0x82 masked with 0xc0 gives 0x80, while the
        // lead byte 0xe2 gives 0xc0.
        bool isContinuation (juce::uint8 byte) noexcept     { return (byte & 0xc0) == 0x80; }

        /** The relay state of one run: what has not gone to the callback yet. */
        class Relay
        {
        public:
            Relay (CoreJS_Api& a, const juce::String& name, ChildProcess& c) : api (a), toolName (name), child (c) {}

            // Past 32768 bytes the block shrinks to its newest 16384. That cut may split a
            // character, but relay() takes at most the last 8192 bytes and so never starts at it.
            void add (const OutputBuffer& fresh)
            {
                pending.append (fresh.getData(), fresh.getSize());

                // Only the newest bytes can be relayed; keep the block small.
                if (pending.getSize() > 4 * maxChunkBytes)
                    pending.removeSection (0, pending.getSize() - 2 * maxChunkBytes);
            }

            /** One callback; true when it asked to terminate the tool. */
            bool relay()
            {
                // This points into pending, so the chunk has to become text before removeSection
                // changes the block.
                const auto* bytes = static_cast<const juce::uint8*> (pending.getData());
                const auto size = pending.getSize();
                const auto complete = size - incompleteTail (bytes, size);

                auto start = complete > maxChunkBytes ? complete - maxChunkBytes : (size_t) 0;

                // The cut may land inside a character. Moving forward to the next lead byte drops
                // its remains and keeps the chunk within the limit: with 10000 complete bytes
                // start is 1808, or 1809 if byte 1808 is a continuation.
                while (start < complete && isContinuation (bytes[start]))
                    ++start;

                const auto chunk = toOutputText (bytes + start, complete - start);
                pending.removeSection (0, complete);   // a split sequence waits for its rest

                // The callback is called even when the chunk is empty, so a silent tool can still
                // be fed or ended.
                const auto answer = api.evaluate ("cmd_callback(" + toJavascriptStringLiteral (toolName) + ","
                                                  + toJavascriptStringLiteral (chunk) + ");");

                if (! answer.isObject())
                    return false;

                // Clamped, not cast: a number past the int range still asks to stop.
                if (native::toWholeNumber<int> (answer["terminate"]) > 0)
                    return true;

                // Reached only without a request to terminate, which therefore wins over input in
                // the same answer. A failed write is logged and the tool runs on.
                if (const auto input = answer["input"].toString(); input.isNotEmpty())
                    if (! child.writeInput (input.toRawUTF8(), input.getNumBytesAsUTF8()))
                        api.logLine ("StdInWr Cannot write into child process.");

                return false;
            }

        private:
            CoreJS_Api& api;
            const juce::String toolName;
            ChildProcess& child;
            juce::MemoryBlock pending;
        };
    }

    // Walks back to the last lead byte and compares the length it announces with the bytes
    // present. A block ending in e2 82 gives 2, as e2 announces three bytes; once ac follows, the
    // result is 0.
    size_t incompleteTail (const juce::uint8* data, size_t size)
    {
        for (size_t back = 1; back <= 3 && back <= size; ++back)
        {
            const auto byte = data[size - back];

            if (isContinuation (byte))
                continue;

            const size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
            return length > back ? back : 0;
        }

        // Reached for an empty block or when only continuation bytes were seen. Nothing is held
        // back then, so malformed output cannot wait for ever.
        return 0;
    }

    juce::String toOutputText (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        const auto length = (size_t) (std::find (bytes, bytes + size, '\0') - bytes);

        // The text is judged as a whole: one invalid byte sends all of it to the escaping below,
        // valid accented letters included.
        if (juce::CharPointer_UTF8::isValidString (bytes, (int) length))
            return juce::String::fromUTF8 (bytes, (int) length);

        const std::string copy (bytes, length);   // writeEscapeChars reads up to a zero byte
        juce::MemoryOutputStream escaped;
        juce::CppTokeniserFunctions::writeEscapeChars (escaped, copy.c_str(), -1, -1, false, true, true);
        return escaped.toString();
    }

    juce::String temporaryFolderFor (CoreJS_Api& api, const juce::String& native)
    {
        // An empty or relative path is turned away before a juce::File is built from it.
        if (! juce::File::isAbsolutePath (api.tempFolder))
            return {};

        // Judged as the run's own even where it is there already: a link
        // standing as it is none of the run's, and gets no tool's files.
        const juce::File folder (api.tempFolder);
        auto place = api.guardFor (native).open (folder, FileBoundary::Change::write, true);

        // Failure here does not call off the run: makeLaunch then leaves the three variables
        // unset.
        if (! place.isOpen() || ! FileOperations::makeFolder (place).wasOk())
            return {};

        return folder.getFullPathName();
    }

    ChildProcess::Launch makeLaunch (CoreJS_Api& api, const ExecutableFile& executable, const juce::String& toolPath,
                                     const juce::StringArray& arguments, const juce::String& workingFolder,
                                     const juce::String& temporaryFolder, const Landlock::Ruleset& confinement)
    {
        ChildProcess::Launch launch;
        launch.executable = ExecutableFile::childExecutablePath;
        launch.executableDescriptor = executable.getDescriptor();
        launch.confinement = confinement.getDescriptor();
        launch.workingFolder = workingFolder.toStdString();
        launch.arguments.push_back (toolPath.toStdString());
        launch.shouldStop = api.stopCheck();

        for (auto& argument : arguments)
            launch.arguments.push_back (argument.toStdString());

        // Where the system's temporary folder holds the data folder (a home
        // under /tmp) a tool may write there only in the entries it held at
        // the start: its temporary files go to the run's own folder.
        if (temporaryFolder.isNotEmpty())
            for (const auto* name : { "TMPDIR", "TMP", "TEMP" })
                launch.environment.push_back ((juce::String (name) + "=" + temporaryFolder).toStdString());

        return launch;
    }

    bool runChildProcess (CoreJS_Api& api, const juce::String& toolName, const juce::String& toolPath,
                          const ExecutableFile& executable, const juce::StringArray& arguments,
                          juce::MemoryBlock& output, size_t outputLimit)
    {
        const auto temporaryFolder = temporaryFolderFor (api, "cmd");
        // Comes after the temporary folder is made, since that folder is chosen only if it exists.
        const auto workingFolder = chooseWorkingFolder (api, toolPath);
        Landlock::Ruleset confinement;

        if (! ToolConfinement::prepare (api, "cmd", toolName, arguments, workingFolder, confinement))
            return false;

        ChildProcess child;
        const auto launch = makeLaunch (api, executable, toolPath, arguments, workingFolder, temporaryFolder, confinement);

        if (juce::String error; ! child.start (launch, error))
        {
            api.logLine ("cmd could not start " + toolName + ": " + error);
            // False is kept for a refusal, so a failed start counts as a run without output.
            return true;
        }

        bool capped = false;
        OutputBuffer kept, fresh;   // kept goes to output once: output grows by exact sizes

        auto keep = [&]
        {
            // What output held before the call counts towards the limit, and jmin keeps the
            // unsigned subtraction from wrapping. With a limit of 100, 30 bytes in output and 60
            // kept, room is 10: of 25 fresh bytes 10 are kept.
            const auto room = outputLimit - juce::jmin (outputLimit, output.getSize() + kept.getSize());
            kept.append (fresh.getData(), juce::jmin (room, fresh.getSize()));

            if (fresh.getSize() > room && ! capped)
            {
                capped = true;
                api.logLine ("cmd output of " + toolName + " cut at " + juce::String ((juce::int64) outputLimit) + " bytes");
            }
        };

        Relay relay (api, toolName, child);
        // The first callback is due one interval after the start, so a tool that ends sooner never
        // causes one.
        auto nextRelay = juce::Time::getMillisecondCounterHiRes() + relayIntervalMs;
        bool open = true;

        // The loop follows the process and not the pipe: a tool that closes its output early can
        // still be stopped.
        while (! child.hasExited())
        {
            if (api.shouldStop())
            {
                api.logLine ("cmd stopped " + toolName);
                child.stop (stopGraceMs);
                break;
            }

            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (now >= nextRelay)
            {
                nextRelay = now + relayIntervalMs;

                if (relay.relay())
                {
                    child.stop (stopGraceMs);
                    break;
                }

                continue;
            }

            // Both keep() and the relay append the whole buffer, so bytes left from the last turn
            // would be doubled.
            fresh.clear();
            // The upper bound of 100 ms lets a stop be noticed soon. The lower one matters when
            // under a millisecond is left, which the cast turns into 0.
            open = child.pump (fresh, juce::jlimit (1, 100, (int) (nextRelay - now)));
            keep();
            relay.add (fresh);
        }

        // What the tool wrote before its end is still in the pipe; a
        // grandchild that keeps the pipe open must not hold the run.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + finalReadMs;

        // Also runs after a stop or a terminate request. These last bytes reach output but no
        // longer the callback.
        while (open && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            fresh.clear();
            open = child.pump (fresh, 50);
            keep();
        }

        child.reap();
        output.append (kept.getData(), kept.getSize());
        return true;
    }
}
