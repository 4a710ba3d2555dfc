/*
 * Runs file operations against real files in temporary folders and then looks at what is left on
 * disk: content, mode bits, links and directory listings. Small helpers build the starting files,
 * read modes without following links and list hidden names too, so that a forgotten temporary file
 * shows up. Refusals are checked twice, by the returned result and by the files that had to stay
 * as they were. The name and path tests compare path text only.
 */
#include <gtest/gtest.h>

#include "platform/FileOperations.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::runWithFileSizeLimit;
using testing_support::TemporaryFolder;

namespace
{
    // Uses lstat, so for a link it gives the link's own mode and not that of its target. The mask
    // drops the file type bits but keeps setuid, setgid and sticky: a regular file's 0104755
    // becomes 04755.
    mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    }

    void setMode (const juce::File& file, mode_t mode)
    {
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
    }

    // Creates missing parent folders first, so a test can name a nested path at once. The explicit
    // "\n" replaces JUCE's default "\r\n", so the bytes on disk match the text. A function that
    // returns a value cannot use ASSERT, so a failure is recorded and the path is returned all the
    // same.
    juce::File makeFile (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
        return file;
    }

    // Lists one level, folders included. Hidden entries are not filtered out, which matters
    // because a pending file's name starts with a dot. Directory order is not defined, so the
    // names are sorted before a test compares them.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories
                                                                                 ))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    juce::Result replaceText (const juce::File& target, const juce::String& text)
    {
        return FileOperations::replaceWithData (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
}

TEST (FileOperations, ReplaceKeepsTheTargetsModeAndReplacesALinkInsteadOfWritingThroughIt)
{
    TemporaryFolder temp;
    const auto target = makeFile (temp.getChildFile ("private.txt"), "old");
    setMode (target, 0600);

    ASSERT_TRUE (replaceText (target, "new").wasOk());
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (modeOf (target), 0600u);

    const auto outside = makeFile (temp.getChildFile ("outside/keep.txt"), "outside");
    const auto link = temp.getChildFile ("link.txt");
    // In JUCE the object is what the link points to, and the argument is where the link is made.
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    // Opening link.txt for writing would follow it and change outside/keep.txt. Replacing the
    // directory entry leaves that file alone and puts the new text at link.txt itself.
    ASSERT_TRUE (replaceText (link, "through?").wasOk());
    EXPECT_EQ (outside.loadFileAsString(), "outside");
    EXPECT_FALSE (FileOperations::isSymbolicLink (link));
    EXPECT_EQ (link.loadFileAsString(), "through?");

    EXPECT_EQ (namesIn (temp.getFolder()), juce::StringArray ({ "link.txt", "outside", "private.txt" }))
        << "no temporary file is left";
}

TEST (FileOperations, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    TemporaryFolder temp;
    const auto target = makeFile (temp.getChildFile ("take.txt"), "the old take");
    const auto source = makeFile (temp.getChildFile ("big.bin"), juce::String::repeatedString ("x", 100000));

    // The data, 50000 and then 100000 bytes, cannot fit under the 4096 byte limit, so both
    // operations have to report failure. Each lambda returns whether the expected outcome came
    // about, which is why all three calls are checked for true.
    EXPECT_TRUE (runWithFileSizeLimit (4096, [&] { return replaceText (target, juce::String::repeatedString ("y", 50000)).failed(); }));
    EXPECT_TRUE (runWithFileSizeLimit (4096, [&] { return FileOperations::copyFile (source, target).failed(); }));
    EXPECT_TRUE (runWithFileSizeLimit (1 << 20, [&] { return replaceText (target, "fits").wasOk(); }))
        << "the limit itself does not break a small write";

    EXPECT_EQ (target.loadFileAsString(), "fits");
    // The listing comes after all three attempts, so a temporary left by any of them would be an
    // extra name.
    EXPECT_EQ (namesIn (temp.getFolder()), juce::StringArray ({ "big.bin", "take.txt" }));
}

TEST (FileOperations, CopyKeepsModeWithoutSetuidAndTheModificationTime)
{
    TemporaryFolder temp;
    const auto source = makeFile (temp.getChildFile ("tool"), "#!/bin/sh\n");
    // The mode is set after the content is written, since writing to a file can clear its setuid
    // bit. Of 04755 the copy is to keep 0755.
    setMode (source, 04755);
    const auto then = juce::Time (2021, 3, 4, 5, 6, 7);
    ASSERT_TRUE (source.setLastModificationTime (then));

    // The old target has 22 bytes against the source's 10, so leftover bytes at the end would
    // show. Its mode 0600 differs from the expected 0755, so that mode has to come from the
    // source.
    const auto target = makeFile (temp.getChildFile ("copy/tool"), "old and longer content");
    setMode (target, 0600);

    ASSERT_TRUE (FileOperations::copyFile (source, target).wasOk());
    EXPECT_EQ (target.loadFileAsString(), "#!/bin/sh\n");
    EXPECT_EQ (modeOf (target), 0755u);
    EXPECT_EQ (target.getLastModificationTime().toMilliseconds() / 1000, then.toMilliseconds() / 1000);

    EXPECT_TRUE (FileOperations::copyFile (temp.getFolder(), temp.getChildFile ("folder-copy")).failed());
    EXPECT_TRUE (FileOperations::copyFile (temp.getChildFile ("missing"), target).failed());
    EXPECT_EQ (target.loadFileAsString(), "#!/bin/sh\n");
}

TEST (FileOperations, MoveNeverReplacesAndACaseChangeIsARealMove)
{
    TemporaryFolder temp;
    const auto source = makeFile (temp.getChildFile ("a.wav"), "source");
    const auto existing = makeFile (temp.getChildFile ("b.wav"), "existing");

    // A plain rename() would replace b.wav without an error, so success alone says nothing about a
    // taken name. Both files are read afterwards to show that neither changed.
    EXPECT_TRUE (FileOperations::moveWithoutReplacing (source, existing).failed());
    EXPECT_EQ (source.loadFileAsString(), "source");
    EXPECT_EQ (existing.loadFileAsString(), "existing");

    // On a case-sensitive file system A.WAV is a free name, and a.wav is gone after the move.
    // Where case is ignored, the check that the source no longer exists could not hold.
    const auto upper = temp.getChildFile ("A.WAV");
    ASSERT_TRUE (FileOperations::moveWithoutReplacing (source, upper).wasOk());
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (upper.loadFileAsString(), "source");

    const auto folder = temp.getChildFile ("folder");
    makeFile (folder.getChildFile ("inside"), "x");
    ASSERT_TRUE (FileOperations::moveWithoutReplacing (folder, temp.getChildFile ("moved")).wasOk());
    EXPECT_TRUE (temp.getChildFile ("moved/inside").existsAsFile());
}

TEST (FileOperations, MoveAcrossFileSystemsCopiesAndNeverReplaces)
{
    TemporaryFolder temp;
    const auto other = juce::File ("/dev/shm");
    struct stat here {}, there {};

    // rename() works only within one file system, so differing st_dev values are what make a copy
    // necessary. The test is skipped when either stat fails, when both folders share a device or
    // when /dev/shm is not writable.
    if (::stat (temp.getFolder().getFullPathName().toRawUTF8(), &here) != 0
        || ::stat ("/dev/shm", &there) != 0 || here.st_dev == there.st_dev || ::access ("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs /dev/shm on another file system";

    const auto source = makeFile (temp.getChildFile ("across.txt"), "across");
    setMode (source, 0640);
    const auto target = other.getNonexistentChildFile ("korvantix-move", ".txt", false);

    ASSERT_TRUE (FileOperations::moveWithoutReplacing (source, target).wasOk());
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (target.loadFileAsString(), "across");
    EXPECT_EQ (modeOf (target), 0640u);

    const auto second = makeFile (temp.getChildFile ("second.txt"), "second");
    // The target of the first move is still there, so this move must fail, and without having
    // removed its source: second.txt has to survive.
    EXPECT_TRUE (FileOperations::moveWithoutReplacing (second, target).failed());
    EXPECT_EQ (target.loadFileAsString(), "across");
    EXPECT_TRUE (second.existsAsFile());
    target.deleteFile();
}

TEST (FileOperations, DeleteRemovesLinksAsEntriesAndLeavesTheirTargets)
{
    TemporaryFolder temp;
    const auto outside = makeFile (temp.getChildFile ("outside/keep.txt"), "keep");
    const auto doomed = temp.getChildFile ("doomed");
    makeFile (doomed.getChildFile ("a/b/c.txt"), "c");
    // One link leads to a folder and one to a file, at different depths. A recursive delete that
    // followed the first would enter the outside folder and remove keep.txt.
    ASSERT_TRUE (outside.getParentDirectory().createSymbolicLink (doomed.getChildFile ("a/to-outside"), true));
    ASSERT_TRUE (outside.createSymbolicLink (doomed.getChildFile ("file-link"), true));

    EXPECT_TRUE (FileOperations::deleteWithoutFollowing (doomed));
    EXPECT_FALSE (doomed.exists());
    EXPECT_EQ (outside.loadFileAsString(), "keep");

    const auto topLink = temp.getChildFile ("top-link");
    ASSERT_TRUE (outside.getParentDirectory().createSymbolicLink (topLink, true));
    EXPECT_TRUE (FileOperations::deleteWithoutFollowing (topLink));
    EXPECT_FALSE (FileOperations::isSymbolicLink (topLink));
    EXPECT_TRUE (outside.existsAsFile());

    // A path that does not exist counts as success, since nothing is left to delete, while "/" is
    // refused.
    EXPECT_TRUE (FileOperations::deleteWithoutFollowing (temp.getChildFile ("never-there")));
    EXPECT_FALSE (FileOperations::deleteWithoutFollowing (juce::File ("/")));
}

TEST (FileOperations, ReadOnlyMeansNoOwnerWriteBitEvenForRoot)
{
    TemporaryFolder temp;
    const auto file = makeFile (temp.getChildFile ("f.txt"), "x");

    // The owner write bit 0200 decides: 0444 and 0400 lack it, 0644 has it, and 0200 is not
    // read-only although it grants no reading. Asking access() would not do, because root may
    // write whatever the bits say.
    const struct { mode_t mode; bool readOnly; } cases[] { { 0444, true }, { 0400, true }, { 0644, false }, { 0200, false } };

    for (const auto& c : cases)
    {
        setMode (file, c.mode);
        EXPECT_EQ (FileOperations::isReadOnly (file), c.readOnly) << std::oct << c.mode;
    }

    EXPECT_FALSE (FileOperations::isReadOnly (temp.getChildFile ("missing")));
    EXPECT_FALSE (FileOperations::isReadOnly (temp.getFolder()));
}

TEST (FileOperations, APendingFileIsPlacedOnlyWhenAskedAndVanishesOtherwise)
{
    TemporaryFolder temp;
    const auto target = makeFile (temp.getChildFile ("song.wav"), "old");
    setMode (target, 0640);

    {
        // The inner block ends the object's life before the checks below: its destruction is what
        // removes a temporary that was never placed, even one that already has content.
        FileOperations::PendingFile abandoned (target);
        ASSERT_TRUE (abandoned.getStatus().wasOk());
        EXPECT_TRUE (abandoned.getFile().getFileName().startsWith (".song.wav."));
        makeFile (abandoned.getFile(), "half");
    }

    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (temp.getFolder()), juce::StringArray ("song.wav")) << "the abandoned file is gone";

    {
        FileOperations::PendingFile kept (target);
        makeFile (kept.getFile(), "new");
        ASSERT_TRUE (kept.place (true, true).wasOk());
    }

    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (modeOf (target), 0640u) << "a replaced file keeps its mode when asked to";

    // Execute bits are set first so that the next placement has something to lose. The mask 0111
    // then looks at those three bits alone, as the others may depend on the umask.
    setMode (target, 0755);

    {
        FileOperations::PendingFile fresh (target);
        makeFile (fresh.getFile(), "fresh");
        ASSERT_TRUE (fresh.place (true, false).wasOk());
    }

    EXPECT_EQ (modeOf (target) & 0111, 0u) << "without keeping the mode the old execute bits do not carry over";

    {
        FileOperations::PendingFile refused (target);
        makeFile (refused.getFile(), "other");
        EXPECT_TRUE (refused.place (false, false).failed()) << "without replace an existing target stays";
    }

    EXPECT_EQ (target.loadFileAsString(), "fresh");
    EXPECT_EQ (namesIn (temp.getFolder()), juce::StringArray ("song.wav"));

    // With no parent folder the failure is held in the status, and place() fails as well, so a
    // caller who skipped the status still learns of it.
    FileOperations::PendingFile nowhere (temp.getChildFile ("missing-folder/x.wav"));
    EXPECT_TRUE (nowhere.getStatus().failed());
    EXPECT_TRUE (nowhere.place (true, true).failed());
}

TEST (FileNames, AnOutsideNameIsOnlyEverAName)
{
    const juce::File folder ("/srv/data");

    // Names that could lead elsewhere, such as ".." or one with a slash, give an empty juce::File,
    // whose path text is "". Three dots are an ordinary name and stay. Only path text is compared,
    // so /srv/data need not exist.
    const struct { const char* name; const char* expected; } cases[] {
        { "take.wav", "/srv/data/take.wav" },
        { "~", "/srv/data/~" },                       // JUCE's getChildFile: the home folder
        { "~root", "/srv/data/~root" },               // JUCE's getChildFile: root's home
        { "~$x.docx", "/srv/data/~$x.docx" },         // JUCE's getChildFile: a relative text
        { "~.recipe", "/srv/data/~.recipe" },
        { "a\\b.wav", "/srv/data/a\\b.wav" },         // a letter of a Linux name
        { ".hidden", "/srv/data/.hidden" },
        { "...", "/srv/data/..." },
        { "", "" }, { ".", "" }, { "..", "" }, { "a/b", "" }, { "/etc", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FileOperations::childOf (folder, juce::String::fromUTF8 (c.name)).getFullPathName(),
                   juce::String::fromUTF8 (c.expected)) << c.name;

    EXPECT_EQ (FileOperations::childOf (juce::File ("/"), "~").getFullPathName(), "/~");
    EXPECT_EQ (FileOperations::childOf (juce::File(), "x"), juce::File()) << "no folder, no child";
}

TEST (FileNames, APathTextIsReadPartByPartWithoutHomeFolders)
{
    const juce::File base ("/work/here");

    // Empty parts and "." are skipped, ".." drops the last part, and a leading slash sets the base
    // aside. From /work/here, "../../../../x" goes up to /work, then to "/", stays there for the
    // other two steps and ends at /x.
    const struct { const char* path; const char* expected; } cases[] {
        { "a/b.wav", "/work/here/a/b.wav" },
        { "~/x", "/work/here/~/x" },
        { "~root/.ssh", "/work/here/~root/.ssh" },
        { "./a//b/./c", "/work/here/a/b/c" },
        { "../up", "/work/up" },
        { "../../../../x", "/x" },                    // never above "/"
        { "/abs/../x/~", "/x/~" },
        { "/../etc", "/etc" },                        // juce::File makes this relative
        { "/", "/" },
        { "a\\b", "/work/here/a\\b" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FileOperations::pathFrom (base, c.path).getFullPathName(), juce::String (c.expected)) << c.path;

    EXPECT_EQ (FileOperations::pathFrom ({}, "relative"), juce::File()) << "a relative text needs a base";
    EXPECT_EQ (FileOperations::pathFrom ({}, "/abs").getFullPathName(), "/abs");
}

TEST (FileOperations, CopyRefusesAFifoWithoutWaitingForAWriter)
{
    TemporaryFolder temp;
    const auto fifo = temp.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Without O_NONBLOCK the open would wait here for a writer for ever.
    EXPECT_TRUE (FileOperations::copyFile (fifo, temp.getChildFile ("copy")).failed());
    EXPECT_FALSE (temp.getChildFile ("copy").exists());
    EXPECT_FALSE (FileOperations::isRegularFile (fifo));
    EXPECT_FALSE (FileOperations::isRegularFile (temp.getFolder()));
    EXPECT_TRUE (FileOperations::isRegularFile (makeFile (temp.getChildFile ("plain"), "x")));
}

// Opening a FIFO can block and opening a device can act: what stands at a
// name is looked at before anything is opened for reading or writing, and
// only a regular file is ever opened. A FIFO with a reader shows any open of
// its other end: the reader sees the hang-up once that writer closes.
TEST (FileOperations, NothingButARegularFileIsOpenedToAppendToOrToWriteAPendingFile)
{
    TemporaryFolder temp;

    // On Linux a FIFO's reader gets POLLHUP once a writer has been there and gone, not while none
    // has come yet. poll() reports it without being asked, and the zero timeout makes this a look
    // and not a wait.
    const auto wasOpenedForWriting = [] (int reader)
    {
        pollfd poll { reader, POLLIN, 0 };
        return ::poll (&poll, 1, 0) == 1 && (poll.revents & POLLHUP) != 0;
    };

    // Appending: a FIFO at the name itself, and a link there to a FIFO.
    const auto fifo = temp.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("fifo", temp.getChildFile ("to-fifo").getFullPathName().toRawUTF8()), 0);

    for (const auto* name : { "fifo", "to-fifo" })
    {
        SCOPED_TRACE (name);
        // The reader must be open before the append: a non-blocking open for writing fails with
        // ENXIO when nobody reads, and would leave no trace. O_NONBLOCK lets this open return
        // without a writer. Each name gets a fresh reader, so one round cannot affect the next.
        const int reader = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE (reader, 0);

        EXPECT_TRUE (FileOperations::appendData (temp.getChildFile (name), "x", 1).failed());
        EXPECT_FALSE (wasOpenedForWriting (reader));
        ::close (reader);
    }

    // A regular file, also through a link at the name, is appended to.
    const auto file = makeFile (temp.getChildFile ("file.txt"), "a");
    ASSERT_EQ (::symlink ("file.txt", temp.getChildFile ("to-file").getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (FileOperations::appendData (temp.getChildFile ("to-file"), "b", 1).wasOk());
    EXPECT_TRUE (FileOperations::appendData (file, "c", 1).wasOk());
    EXPECT_EQ (file.loadFileAsString(), "abc");

    // A pending file whose temporary was swapped for a FIFO opens nothing.
    FileOperations::PendingFile pending (temp.getChildFile ("target.wav"));
    ASSERT_TRUE (pending.getStatus().wasOk());
    // mkfifo fails on a name that is taken, so the temporary goes first. The pending object still
    // holds the same path, which now leads to the FIFO.
    ASSERT_TRUE (pending.getFile().deleteFile());
    ASSERT_EQ (::mkfifo (pending.getFile().getFullPathName().toRawUTF8(), 0600), 0);
    const int reader = ::open (pending.getFile().getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (reader, 0);

    EXPECT_TRUE (pending.createOutputStream() == nullptr);
    EXPECT_FALSE (wasOpenedForWriting (reader));
    EXPECT_TRUE (pending.place (true, false).failed());
    EXPECT_FALSE (temp.getChildFile ("target.wav").exists());
    ::close (reader);
}

// Every name the file system takes can be written, copied, placed and moved
// into: the temporary file beside it never needs a longer name than it may have.
TEST (FileOperations, EveryNameTheFileSystemTakesCanBeWritten)
{
    TemporaryFolder temp;
    const auto source = makeFile (temp.getChildFile ("source.txt"), "source");

    // Linux limits a name to 255 bytes, not letters: 127 two-byte letters and one "n" make 255. In
    // the last name the three-byte letter takes bytes 233 to 235, so a cut after 233 or 234 bytes
    // would split it and leave invalid UTF-8.
    const struct { const char* kind; juce::String name; } names[] {
        { "254 bytes", juce::String::repeatedString ("n", 254) },
        { "NAME_MAX", juce::String::repeatedString ("n", 255) },
        { "two-byte letters to the last byte", juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 127) + "n" },
        { "a three-byte letter across the cut", juce::String::repeatedString ("n", 232) + juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")) + "nnnnnnnnnnnnnnnnnnnn" },
    };

    for (const auto& n : names)
    {
        SCOPED_TRACE (n.kind);
        ASSERT_LE (n.name.getNumBytesAsUTF8(), (size_t) 255);
        // The element's address gives its position in the table, which works only because n is a
        // reference. A folder for each case keeps the final listing to a single name.
        const auto folder = temp.getChildFile ("case-" + juce::String ((int) (&n - names)));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto target = FileOperations::childOf (folder, n.name);

        EXPECT_TRUE (replaceText (target, "written").wasOk());
        EXPECT_EQ (target.loadFileAsString(), "written");

        EXPECT_TRUE (FileOperations::copyFile (source, target).wasOk());
        EXPECT_EQ (target.loadFileAsString(), "source");

        {
            FileOperations::PendingFile pending (target);
            ASSERT_TRUE (pending.getStatus().wasOk()) << pending.getStatus().getErrorMessage();
            pending.createOutputStream()->writeText ("pending", false, false, nullptr);
            EXPECT_TRUE (pending.place (true, true).wasOk());
        }

        EXPECT_EQ (target.loadFileAsString(), "pending");
        EXPECT_EQ (namesIn (folder), juce::StringArray (n.name)) << "no temporary file is left";
    }
}
