/*
 * Checks that files reach the disk in an order that survives a power cut, whether a script's
 * native, a named store or a pending file writes them. Each test does its writes while a Recording
 * is alive, copies the list of calls out of it, and finds by resolved path the call that gave a
 * file its name. Flushes then count by their place before or after that call. A single file must
 * be flushed under its temporary name first and its folder afterwards; an archive's entries are
 * flushed once they have their names.
 */
#include <gtest/gtest.h>

#include "app/NamedStores.h"
#include "platform/FileOperations.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"
#include "wrapped/FileCallRecord.h"
#include "ScriptTestSupport.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

using file_calls::Call;

// What a power cut leaves depends on the order of the calls that reached the
// disk: these tests read that order from the calls themselves, as the suite
// sees them through its wrapped flushes and renames.
namespace
{
    // Recorded paths are compared as plain text, so links have to be resolved first. A path that
    // cannot be resolved gives an empty string, and the name built on it then starts at the root.
    std::string realPath (const juce::File& file)
    {
        char resolved[PATH_MAX];
        return ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? std::string (resolved) : std::string();
    }

    // stat follows links, so a linked folder gives the device of what it points to; 0 stands for a
    // failed stat.
    dev_t deviceOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_dev : 0;
    }

    bool isFlush (const Call& call)
    {
        return call.succeeded && (call.what == "fsync" || call.what == "fdatasync");
    }

    // sync covers every mounted file system and needs no device to compare; syncfs covers one, so
    // it must be the device asked about.
    bool isFileSystemFlush (const Call& call, dev_t device)
    {
        return call.succeeded && (call.what == "sync" || (call.what == "syncfs" && call.device == device));
    }

    // The index of the call that gave the name, or -1.
    int namingCall (const std::vector<Call>& calls, const std::string& name)
    {
        // Failed attempts are passed over: a refused renameat2 followed by a linkat to the same
        // name gives the index of the linkat.
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].succeeded && calls[i].to == name
                && (calls[i].what == "renameat2" || calls[i].what == "renameat" || calls[i].what == "linkat"))
                return (int) i;

        return -1;
    }

    juce::String describe (const std::vector<Call>& calls)
    {
        juce::StringArray lines;

        for (const auto& call : calls)
            lines.add (juce::String (call.what) + " " + call.path + (call.to.empty() ? "" : " -> " + call.to)
                       + (call.succeeded ? "" : " (failed)"));

        return lines.joinIntoString ("\n");
    }

    // The file under its temporary name was flushed before the call that
    // named it, and its folder after that call.
    void expectFlushedBeforeAndFolderAfter (const std::vector<Call>& calls, const juce::File& file)
    {
        const auto folder = realPath (file.getParentDirectory());
        const auto name = folder + "/" + file.getFileName().toStdString();
        const auto named = namingCall (calls, name);
        // This leaves the helper, not the test that called it. Without it the next line would
        // index the list with -1 turned into a huge number.
        ASSERT_GE (named, 0) << "no rename or link gave the name " << name << "\n" << describe (calls);

        const auto& temporary = calls[(size_t) named].path;
        EXPECT_NE (temporary, name) << "written under its own name";

        bool fileFlushed = false, folderFlushed = false;

        // With the name given at index 5, calls 0 to 4 can count for the file and calls from 6 on
        // for its folder.
        for (int i = 0; i < named; ++i)
            fileFlushed = fileFlushed || (isFlush (calls[(size_t) i]) && calls[(size_t) i].path == temporary);

        for (size_t i = (size_t) named + 1; i < calls.size(); ++i)
            folderFlushed = folderFlushed || (isFlush (calls[i]) && calls[i].path == folder);

        EXPECT_TRUE (fileFlushed) << temporary << " was not flushed before it took the name " << name << "\n" << describe (calls);
        EXPECT_TRUE (folderFlushed) << folder << " was not flushed after it took the name " << name << "\n" << describe (calls);
    }
}

TEST (DurableWrites, EveryFileIsOnTheDiskBeforeItTakesItsNameAndTheNameAfterIt)
{
    testing_support::TemporaryHome home;
    testing_support::TemporaryFolder temp;
    script_testing::ScriptRun run { {}, { .permissionPreset = 1 } };
    run.run();

    // Written before any recording starts, so its own calls stay out of the lists. The copy case
    // reads it later, when it already holds "new".
    const auto existing = temp.getChildFile ("existing.txt");
    ASSERT_TRUE (existing.replaceWithText ("old"));
    const auto path = [&] (const char* name) { return temp.getChildFile (name).getFullPathName(); };

    struct Case
    {
        const char* what;
        juce::File written;
        std::function<bool()> write;
    };

    // The cases run in this order, each returning true only if its write reported success, so a
    // refused write is not judged by its calls.
    const Case cases[] {
        { "a recipe's first report", temp.getChildFile ("report.txt"),
          [&] { return run.call ("writefile", { path ("report.txt"), "all checked" }) == juce::var (true); } },
        { "a report written again", existing,
          [&] { return run.call ("writefile", { existing.getFullPathName(), "new" }) == juce::var (true); } },
        { "bytes of a recipe", temp.getChildFile ("bytes.bin"),
          [&] { return run.call ("writefilebase64", { path ("bytes.bin"), "QUJD" }) == juce::var (true); } },
        { "an append that makes its file", temp.getChildFile ("log.txt"),
          [&] { return run.call ("appendfile", { path ("log.txt"), "first line" }) == juce::var (true); } },
        { "a copy", temp.getChildFile ("copy.txt"),
          [&] { return run.call ("copyfile", { existing.getFullPathName(), path ("copy.txt") }) == juce::var (true); } },
        { "a store's first write", home.getDataFolder().getChildFile ("global_var.json"),
          [&]
          {
              // The stores object lives and dies inside the recorded call, so even a write made by
              // its destructor would be in the list.
              NamedStores stores ([&] { return home.getDataFolder(); }, {});
              return ! stores.getStoreFile ("global_var").exists() && stores.setValue ("global_var", "k", "v");
          } },
        { "a pending file (an audio writer's) placed", temp.getChildFile ("corrected.wav"),
          [&]
          {
              FileOperations::PendingFile pending (temp.getChildFile ("corrected.wav"));
              auto out = pending.createOutputStream();
              const auto written = out != nullptr && out->write ("RIFF", 4);
              // The stream is closed before the file is placed, so that bytes it still buffers are
              // in the file when it takes its name.
              out.reset();
              return written && pending.place (false, false).wasOk();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<Call> calls;

        {
            // The recording spans the write alone: the checks below run after it has ended and add
            // no calls to the list.
            file_calls::Recording recording;
            ASSERT_TRUE (c.write());
            calls = recording.calls();
        }

        ASSERT_TRUE (c.written.existsAsFile());
        expectFlushedBeforeAndFolderAfter (calls, c.written);
    }
}

// An archive's entries wait for the flushes at the end, and the native
// answers only after them: every entry placed is on the disk, bytes and
// name, by a flush after its name was given. A small archive's entries and
// folders are flushed one by one, so that it never waits for all that is
// dirty on its disk; a large one's file system is flushed whole, once.
TEST (DurableWrites, AnExtractionIsOnTheDiskBeforeTheNativeAnswers)
{
    testing_support::TemporaryHome home;
    testing_support::TemporaryFolder temp;
    script_testing::ScriptRun run { {}, { .permissionPreset = 1 } };
    run.run();

    struct Case
    {
        const char* name;
        int entries;
        bool wholeFileSystem;
    };

    // A quarter of the limit leaves room for the three folders too: for any few from 1 up, few + 3
    // is at most 4 * few.
    constexpr auto few = (int) FileOperations::DeferredFlush::heldAtMost / 4;

    for (const auto& c : { Case { "a few entries", few, false }, Case { "many entries", 200, true } })
    {
        SCOPED_TRACE (c.name);
        juce::ZipFile::Builder builder;

        for (int i = 0; i < c.entries; ++i)
            builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("entry", 5), true), 0,
                              "folder-" + juce::String (i % 3) + "/entry-" + juce::String (i) + ".txt", juce::Time::getCurrentTime());

        const auto zip = temp.getChildFile (juce::String (c.entries) + ".zip");
        {
            juce::FileOutputStream out (zip);
            ASSERT_TRUE (out.openedOk() && builder.writeToStream (out, nullptr));
        }

        const auto target = temp.getChildFile ("target-" + juce::String (c.entries));
        std::vector<Call> calls;

        {
            file_calls::Recording recording;
            // The native answers with the text of an error, so an empty string means success.
            EXPECT_VAR_EQ (run.call ("unzipfile", { zip.getFullPathName(), target.getFullPathName(), false }), juce::var (juce::String()));
            calls = recording.calls();
        }

        // Asked for after the extraction, since the target folder does not exist before it.
        const auto device = deviceOf (target);
        int flushes = 0, fileSystemFlushes = 0;

        for (const auto& call : calls)
        {
            // This counts successful flushes of either kind; the next line also counts failed ones
            // and those of other devices, as the small archive must not even try.
            flushes += isFlush (call) || isFileSystemFlush (call, device) ? 1 : 0;
            fileSystemFlushes += call.what == "sync" || call.what == "syncfs" ? 1 : 0;
        }

        // After the call that gave the name, a flush of what it names.
        const auto flushedAfter = [&] (int named, const std::string& path)
        {
            for (size_t k = (size_t) named + 1; k < calls.size(); ++k)
                if (isFileSystemFlush (calls[k], device) || (isFlush (calls[k]) && calls[k].path == path))
                    return true;

            return false;
        };

        for (int i = 0; i < c.entries; ++i)
        {
            const auto file = target.getChildFile ("folder-" + juce::String (i % 3) + "/entry-" + juce::String (i) + ".txt");
            ASSERT_EQ (file.loadFileAsString(), "entry");

            const auto folder = realPath (file.getParentDirectory());
            const auto name = folder + "/" + file.getFileName().toStdString();
            const auto named = namingCall (calls, name);
            ASSERT_GE (named, 0) << name << "\n" << describe (calls);

            // Unlike a single file, an entry is looked up here under its final name. One flush of
            // the whole file system after the naming satisfies both checks.
            EXPECT_TRUE (flushedAfter (named, name)) << name << " was placed and not flushed before the native answered";
            EXPECT_TRUE (flushedAfter (named, folder)) << name << " was placed and its folder not flushed before the native answered";
        }

        if (c.wholeFileSystem)
        {
            // Flushing each of the 200 entries alone would bring the count to at least 200 and
            // fail here.
            EXPECT_LT (flushes, c.entries) << "one flush for the whole extraction, not one for each entry\n" << describe (calls);
        }
        else
        {
            EXPECT_EQ (fileSystemFlushes, 0) << "a few entries waited for the whole disk\n" << describe (calls);
        }
    }
}
