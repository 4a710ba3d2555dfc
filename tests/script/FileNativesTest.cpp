/*
 * Calls the script's file natives by name against real files in a temporary folder and compares
 * three things: the value returned, what is on the disk afterwards, and the lines logged. The
 * fixture runs its script once and clears the recorded calls, so each test starts with an empty
 * log and reaches the natives through run.call. Failure is part of what is checked: each native
 * has its own answer for it, and the old file has to survive. The tests that could block or that
 * stop a run put the native on a second thread, watch it from the first and collect its result
 * through a future.
 */
#include <gtest/gtest.h>

#include "app/DataFolder.h"
#include "script/natives/FileNatives.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"
#include "ScriptTestSupport.h"
#include "script/JavascriptLiteral.h"

#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace script_testing;
using testing_support::runWithFileSizeLimit;

namespace
{
    // Members are made in the order they are declared and destroyed in reverse, so the temporary
    // home is in place before the run is made and is still there when the run ends.
    class FileNativeCalls : public ::testing::Test
    {
    protected:
        FileNativeCalls()
        {
            // The script has to run before natives are called through run.call; clearing
            // afterwards keeps whatever that run recorded out of the tests that compare the whole
            // log.
            run.run();
            run.app.clearCalls();
        }

        juce::String path (const juce::String& name) const   { return temp.getChildFile (name).getFullPathName(); }

        // A file with exactly these bytes (no line-end conversion).
        juce::File makeFile (const juce::String& name, const juce::String& text) const
        {
            const auto file = temp.getChildFile (name);
            // The parents are made too, so one call with "tree/sub.wav/c.wav" builds the whole
            // branch.
            file.getParentDirectory().createDirectory();
            // An ASSERT would not compile here, since it returns nothing from a function that has
            // to return a file.
            EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
            return file;
        }

        testing_support::TemporaryHome home;
        testing_support::TemporaryFolder temp;
        ScriptRun run { {}, { .permissionPreset = 1 } };
    };

    // lstat reads a link itself rather than its target. The mask drops the bits for the file type,
    // so 0100600 becomes 0600; if lstat fails, the zeroed struct gives 0.
    mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    }

    // Raw bytes, for checks where decoding the file as text could hide a difference, such as line
    // ends.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // A value that is no array, such as the false of a failed search, gives an empty list.
    juce::StringArray texts (const juce::var& array)
    {
        juce::StringArray result;

        if (auto* items = array.getArray())
            for (const auto& item : *items)
                result.add (item.toString());

        return result;
    }
}

TEST_F (FileNativeCalls, FileExistsForFilesAndFoldersOnly)
{
    const auto file = temp.getChildFile ("a b.wav");
    file.replaceWithText ("x");

    // No folder "sub" exists, so the third path is found only if ".." and doubled slashes are
    // worked out on the text before the disk is asked. The fourth has a backslash as separator
    // after an existing folder.
    const struct { juce::var path; bool expected; } cases[] {
        { file.getFullPathName(), true },
        { temp.getFolder().getFullPathName(), true },
        { temp.getFolder().getFullPathName() + "//sub/..//a b.wav", true },
        { temp.getFolder().getFullPathName() + "\\a b.wav", true },
        { temp.getChildFile ("missing.wav").getFullPathName(), false },
        { "", false },
        { juce::var(), false },
    };

    for (const auto& c : cases)
        EXPECT_VAR_EQ (run.call ("fileExists", { c.path }), juce::var (c.expected)) << c.path.toString();

    EXPECT_VAR_EQ (run.call ("fileExists", {}), juce::var (false)) << "without an argument";
    EXPECT_TRUE (run.logLines().isEmpty());
}

TEST_F (FileNativeCalls, MakeFolderMakesItWithItsParents)
{
    const auto folder = temp.getChildFile ("output/recipe/deep");

    EXPECT_VAR_EQ (run.call ("makefolder", { folder.getFullPathName() }), juce::var (true));
    EXPECT_TRUE (folder.isDirectory());
    // Success means that the folder is there afterwards, so a second call is no failure. The other
    // spelling of the name reaches the same native.
    EXPECT_VAR_EQ (run.call ("makeFolder", { folder.getFullPathName() }), juce::var (true)) << "already there";

    // A file in the way makes the call fail, both as the folder itself and as a parent of it, and
    // it must not be removed to make room.
    const auto file = temp.getChildFile ("taken");
    file.replaceWithText ("x");
    EXPECT_VAR_EQ (run.call ("makeFolder", { file.getFullPathName() }), juce::var (false));
    EXPECT_VAR_EQ (run.call ("makeFolder", { file.getFullPathName() + "/below" }), juce::var (false));
    EXPECT_VAR_EQ (run.call ("makeFolder", { "" }), juce::var (false));
    EXPECT_TRUE (file.existsAsFile());
}

TEST (FilePatterns, MatchIgnoringCaseByTheProgramsOwnRule)
{
    // Patterns are split at ";" and ",", and blanks around them are dropped. Each must cover the
    // whole name: "a*c" fails on "abcd" because of the "d", while the stars in "a*b*c" may stand
    // for nothing. ";," holds no pattern at all and so matches nothing.
    const struct { const char* name; const char* patterns; bool matches; } cases[] {
        { "Take.WAV", "*.wav", true },
        { "take.wav", "*.WAV;*.mp3", true },
        { "song.Mp3", " *.wav , *.mp3 ", true },
        { "a.wav", "?.wav", true },
        { "ab.wav", "?.wav", false },
        { "a.b.c", "*.c", true },
        { "abc", "a*b*c", true },
        { "abcd", "a*c", false },
        { "README", "readme", true },
        { "readme.txt", "readme", false },
        { "x", ";,", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (::FileNatives::matchesFilePattern (juce::String::fromUTF8 (c.name), juce::String::fromUTF8 (c.patterns)), c.matches)
            << c.name << " ~ " << c.patterns;
}

TEST_F (FileNativeCalls, FindFileListsMatchesBelowAndNeverEntersLinkedFolders)
{
    makeFile ("tree/a.WAV", "");
    makeFile ("tree/b.mp3", "");
    makeFile ("tree/notes.txt", "");
    makeFile ("tree/sub.wav/c.wav", "");
    makeFile ("tree/sub.wav/.hidden.wav", "");
    makeFile ("outside/x.wav", "");
    // Both links would betray a search that enters them: the first would add x.wav to the result,
    // the second leads back to the top of the tree and would go round without end.
    ASSERT_TRUE (temp.getChildFile ("outside").createSymbolicLink (temp.getChildFile ("tree/linked.wav"), true));
    ASSERT_TRUE (temp.getChildFile ("tree").createSymbolicLink (temp.getChildFile ("tree/sub.wav/loop"), true));

    const auto found = texts (run.call ("findfile", { path ("tree"), "*.wav;*.mp3" }));
    // The order among siblings is left open, so a sorted copy is compared with the list below,
    // which is written in sorted order. The unsorted result is kept for the check that a folder
    // precedes its content.
    auto sorted = found;
    sorted.sort (false);

    juce::StringArray expected;

    // Folders and links are listed when their own name matches, hence sub.wav and linked.wav. The
    // link named loop matches neither pattern, and hidden files are not left out.
    for (auto* name : { "tree/a.WAV", "tree/b.mp3", "tree/linked.wav", "tree/sub.wav", "tree/sub.wav/.hidden.wav", "tree/sub.wav/c.wav" })
        expected.add (path (name));

    EXPECT_EQ (sorted, expected);
    EXPECT_LT (found.indexOf (path ("tree/sub.wav")), found.indexOf (path ("tree/sub.wav/c.wav")))
        << "a folder comes before its content";

    // A missing folder gives false, so a script can tell it from a search that found nothing,
    // which gives an empty array; starting from a file counts as the latter.
    EXPECT_VAR_EQ (run.call ("findfile", { path ("missing"), "*" }), juce::var (false));
    EXPECT_EQ (json (run.call ("findfile", { path ("tree"), "*.flac" })), "[]");
    EXPECT_EQ (json (run.call ("findfile", { path ("tree/notes.txt"), "*" })), "[]");
}

TEST_F (FileNativeCalls, FindFileTakesEveryEntryNameAsAName)
{
    // Names JUCE's getChildFile reads as a home folder or as a relative text.
    const char* names[] { "~", "~$x.docx", "~root.wav", "~.hidden", "a\\b.wav" };

    // Behind "tree/" the tilde is no longer the first character, so getChildFile takes it as part
    // of a name here.
    for (auto* name : names)
        makeFile (juce::String ("tree/") + name + "/inner.wav", "");

    // The home has files of its own that the search must never reach.
    ASSERT_TRUE (home.getHome().getChildFile ("home-only.wav").replaceWithText ("x"));

    auto found = texts (run.call ("findfile", { path ("tree"), "*" }));
    found.sort (false);

    juce::StringArray expected;

    for (auto* name : names)
    {
        // Joined as text, because handing the bare name to getChildFile would bring in the very
        // reading of "~" that the search has to avoid.
        expected.add (path ("tree") + "/" + name);
        expected.add (path ("tree") + "/" + name + "/inner.wav");
    }

    expected.sort (false);
    EXPECT_EQ (found, expected);
}

TEST_F (FileNativeCalls, NativesThatOpenAFileRefuseAFifoWithoutWaiting)
{
    const auto fifo = temp.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto pipePath = fifo.getFullPathName();

    // The expected values are each native's usual answer to a file it cannot use: false, an error
    // text, an empty string or 64 zeros.
    const struct { const char* native; std::vector<juce::var> arguments; juce::var expected; } cases[] {
        { "appendfile", { pipePath, "x" }, false },
        { "copyfile", { pipePath, path ("copy") }, false },
        { "unzipfile", { pipePath, path ("unzipped"), true }, "The file is not a ZIP archive: " + pipePath },
        { "readfile", { pipePath }, juce::String() },
        { "readfilebase64", { pipePath }, juce::String() },
        { "getFileSHA256", { pipePath }, juce::String::repeatedString ("0", 64) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.native);
        auto call = std::async (std::launch::async, [&] { return run.call (c.native, c.arguments); });

        // A native that opened the FIFO would wait for its other end for
        // ever: after the deadline the test opens it to end the wait.
        if (call.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << c.native << " waits on the FIFO";
            // The native may be writing to the pipe when the test closes its end, and an unhandled
            // SIGPIPE would then kill the whole test process.
            std::signal (SIGPIPE, SIG_IGN);
            // Opened for both reading and writing, the pipe gets both ends at once, so this frees
            // a native waiting for a reader as well as one waiting for a writer, and does not
            // block itself.
            const int other = ::open (pipePath.toRawUTF8(), O_RDWR | O_NONBLOCK);
            ::close (other);
            // The thread uses the case and the path by reference, so it must have ended before the
            // loop goes on.
            call.wait();
            continue;
        }

        EXPECT_VAR_EQ (call.get(), c.expected);
    }

    EXPECT_FALSE (temp.getChildFile ("copy").exists());
}

TEST_F (FileNativeCalls, PathInfoDescribesAbsolutePathsOnly)
{
    makeFile ("music/take.one.wav", "x");
    const auto music = path ("music");

    // The extension comes without its dot and starts after the last one, so "take.one.wav" splits
    // into "take.one" and "wav".
    EXPECT_EQ (json (run.call ("getPathInfo", { music + "/take.one.wav" })),
               "{\"folder\": \"" + music + "\", \"filename\": \"take.one.wav\", \"path\": \"" + music
               + "/take.one.wav\", \"ext\": \"wav\", \"basename\": \"take.one\", \"isfile\": true, \"sep\": \"/\"}");
    // Nothing needs to exist for a path to be described; a missing file merely has isfile false.
    EXPECT_EQ (json (run.call ("getPathInfo", { "/README" })),
               R"({"folder": "/", "filename": "README", "path": "/README", "ext": "", "basename": "README", "isfile": false, "sep": "/"})");
    // "\" separates where what stands before it is a folder (the root, for
    // nothing), and is a letter of the name anywhere else.
    EXPECT_EQ (json (run.call ("getPathInfo", { music.replaceCharacter ('/', '\\') + "\\.hidden" })),
               "{\"folder\": \"" + music + "\", \"filename\": \".hidden\", \"path\": \"" + music
               + "/.hidden\", \"ext\": \"hidden\", \"basename\": \".hidden\", \"isfile\": false, \"sep\": \"/\"}");
    // The first backslash follows nothing, which counts as the root, and so separates. "/nowhere"
    // is no folder, so the second stays in the file name, doubled in the expected text by JSON's
    // escaping.
    EXPECT_EQ (json (run.call ("getPathInfo", { "\\nowhere\\.hidden" })),
               R"({"folder": "/", "filename": "nowhere\\.hidden", "path": "/nowhere\\.hidden", "ext": "hidden", "basename": "nowhere\\", "isfile": false, "sep": "/"})");
    // A relative path gives neither folder nor name, just the separator.
    EXPECT_EQ (json (run.call ("getPathInfo", { "take.wav" })), R"({"sep": "/"})");
}

TEST_F (FileNativeCalls, ReadFileDecodesByByteOrderMarkThenUtf8ThenWindows1252)
{
    const auto utf16 = temp.getChildFile ("utf16.txt");
    ASSERT_TRUE (utf16.replaceWithText (juce::String::fromUTF8 ("Grüße"), true, true, "\n"));
    // Byte 0x80 cannot begin a UTF-8 character, so the file falls through to Windows-1252, where
    // 0x80 is the euro sign and 0xe9 is é.
    temp.getChildFile ("latin.txt").replaceWithData ("\x80 caf\xe9", 6);
    makeFile ("utf8.txt", juce::String::fromUTF8 ("naïve"));

    EXPECT_EQ (run.call ("readfile", { utf16.getFullPathName() }).toString(), juce::String::fromUTF8 ("Grüße"));
    EXPECT_EQ (run.call ("readfile", { path ("latin.txt") }).toString(), juce::String::fromUTF8 ("€ café"));
    EXPECT_EQ (run.call ("readfile", { path ("utf8.txt") }).toString(), juce::String::fromUTF8 ("naïve"));
    EXPECT_VAR_EQ (run.call ("readfile", { path ("missing.txt") }), juce::var (juce::String()));
    EXPECT_VAR_EQ (run.call ("readfile", { temp.getFolder().getFullPathName() }), juce::var (juce::String()));
    EXPECT_TRUE (run.logLines().isEmpty());

    // A device has no end: reading or hashing it would never return.
    EXPECT_VAR_EQ (run.call ("readfile", { "/dev/zero" }), juce::var (juce::String()));
    // The refusals look like those for a missing file: empty text here, 64 zeros for the digest.
    EXPECT_VAR_EQ (run.call ("readfilebase64", { "/dev/zero" }), juce::var (juce::String()));
    EXPECT_VAR_EQ (run.call ("getFileSHA256", { "/dev/zero" }), juce::var (juce::String::repeatedString ("0", 64)));
}

TEST (FileNativesLongText, ANonUtf8FileOfMegabytesIsDecodedAndCompactedWhole)
{
    // Eight mebibytes that are no UTF-8, read as Windows-1252 (a character
    // per byte) and written on one line. How fast that goes is measured in
    // bench/ against a file an eighth as long.
    testing_support::TemporaryFolder temp;
    const auto file = temp.getChildFile ("latin.txt");
    // Three letters, é, a blank, the euro sign, a blank and Ÿ. The last three special bytes are
    // each no valid UTF-8 where they stand, and each becomes one character.
    const char unit[] = "caf\xe9 \x80 \x9f";   // eight bytes
    juce::MemoryOutputStream bytes;

    for (int i = 0; i < (1 << 20); ++i)
        bytes.write (unit, 8);

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));

    ScriptRun run ("function main() {\r\n"
                   "  var t = readFile(" + toJavascriptStringLiteral (file.getFullPathName()) + ");\r\n"
                   "  echo('length ' + t.length + ', ' + t.substring(0, 8));\r\n"
                   "  echo('one line ' + objectToString({\"t\": t}, true).length);\r\n"
                   "  echo(objectToString({\"t\": t.substring(0, 8)}, true));\r\n"
                   "}");

    run.run();

    const auto lines = run.logLines();
    // 2^20 units of 8 characters make 8388608. On one line a unit takes 23: five plain characters
    // and three escapes of 6. The 8 added are the six characters of {"t":" and the two of "}
    // around the text, 24117256 in all.
    EXPECT_TRUE (lines.contains ("length 8388608, " + juce::String::fromUTF8 ("café € Ÿ"))) << lines.joinIntoString ("\n");
    // {"t":"…"} with é, € and Ÿ as six-character escapes.
    EXPECT_TRUE (lines.contains ("one line " + juce::String ((1 << 20) * 23 + 8))) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains (R"({"t":"caf\u00e9 \u20ac \u0178"})")) << lines.joinIntoString ("\n");
}

TEST_F (FileNativeCalls, ReadingRefusesFilesAboveTheCapWithALogLine)
{
    const auto big = temp.getChildFile ("big.bin");
    big.create();
    // One byte above the cap is the smallest size to be refused. The file is all hole, so it takes
    // no real space.
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), ::FileNatives::maxReadBytes + 1), 0);   // sparse

    for (auto* native : { "readfile", "readfilebase64" })
    {
        // The log is compared as a whole, so the line of the previous native has to go first.
        run.app.clearCalls();
        EXPECT_VAR_EQ (run.call (native, { big.getFullPathName() }), juce::var (juce::String())) << native;
        EXPECT_EQ (run.logLines(), juce::StringArray (juce::String (native) + ": " + big.getFullPathName()
                                                      + " is larger than 64.0 MB and was not read"));
    }
}

TEST_F (FileNativeCalls, Base64ReadsEveryByteAndWritesOnlyBase64)
{
    juce::MemoryBlock all;

    // Appends the first byte of the int, which holds its value on a little-endian machine, so the
    // block runs through all 256 byte values.
    for (int i = 0; i < 256; ++i)
        all.append (&i, 1);

    temp.getChildFile ("all.bin").replaceWithData (all.getData(), all.getSize());
    const auto encoded = run.call ("readfilebase64", { path ("all.bin") }).toString();
    EXPECT_EQ (encoded, juce::Base64::toBase64 (all.getData(), all.getSize()));

    // The folder "deep" does not exist yet; the native makes it, as writefile does and appendfile
    // does not.
    EXPECT_VAR_EQ (run.call ("writefilebase64", { path ("deep/copy.bin"), encoded }), juce::var (true));
    EXPECT_EQ (bytesOf (temp.getChildFile ("deep/copy.bin")), all);

    EXPECT_VAR_EQ (run.call ("writefilebase64", { path ("lines.txt"), "QUJD\r\nREVG\nRw==" }), juce::var (true));
    EXPECT_EQ (temp.getChildFile ("lines.txt").loadFileAsString(), "ABCDEFG") << "line breaks are skipped, not the end";

    const auto kept = makeFile ("kept.txt", "keep me");

    // The texts fail in different ways: characters outside the alphabet, data after the padding, a
    // lone fifth character that is too short for a byte, too much padding, and a letter beyond
    // ASCII. Each must leave the file alone and log one line.
    for (auto* notBase64 : { "not base64!", "QUJD=REVG", "QUJDR", "QQ===", "QUJD\xc3\xa4" })
    {
        run.app.clearCalls();
        EXPECT_VAR_EQ (run.call ("writefilebase64", { kept.getFullPathName(), juce::String::fromUTF8 (notBase64) }), juce::var (false)) << notBase64;
        EXPECT_EQ (kept.loadFileAsString(), "keep me");
        EXPECT_EQ (run.logLines(), juce::StringArray ("writefilebase64: the text is not base64; " + kept.getFullPathName() + " was not written"));
    }

    // Empty text is valid base64 for no bytes, so this is a success and not one of the refusals
    // above.
    EXPECT_VAR_EQ (run.call ("writefilebase64", { kept.getFullPathName(), "" }), juce::var (true));
    EXPECT_FALSE (kept.exists()) << "empty data deletes the file";
}

TEST_F (FileNativeCalls, WriteFileWritesCrLfAndKeepsTheModeOfWhatItReplaces)
{
    // Only a lone "\n" gains a "\r"; an existing "\r\n" is not doubled and a lone "\r" stays,
    // which makes 9 bytes.
    EXPECT_VAR_EQ (run.call ("writefile", { path ("new/deep/a.txt"), "a\nb\r\nc\rd" }), juce::var (true));
    EXPECT_EQ (bytesOf (temp.getChildFile ("new/deep/a.txt")), juce::MemoryBlock ("a\r\nb\r\nc\rd", 9));

    // The new text arrives in another file that takes over the name, so the mode survives only if
    // it is carried across; 0600 must not widen on the way.
    const auto secret = makeFile ("secret.txt", "old");
    ASSERT_EQ (::chmod (secret.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_VAR_EQ (run.call ("writefile", { secret.getFullPathName(), "new" }), juce::var (true));
    EXPECT_EQ (secret.loadFileAsString(), "new");
    EXPECT_EQ (modeOf (secret), 0600u);

    EXPECT_VAR_EQ (run.call ("writefile", { "", "x" }), juce::var (false));
    EXPECT_VAR_EQ (run.call ("writefile", { temp.getFolder().getFullPathName(), "x" }), juce::var (false));
}

TEST_F (FileNativeCalls, AppendFileAddsToTheEndAndMakesNoFolders)
{
    EXPECT_VAR_EQ (run.call ("appendfile", { path ("log.txt"), "one\n" }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("appendfile", { path ("log.txt"), "two\n" }), juce::var (true));
    // Line ends are converted here as well, so each call adds 5 bytes.
    EXPECT_EQ (bytesOf (temp.getChildFile ("log.txt")), juce::MemoryBlock ("one\r\ntwo\r\n", 10));

    // A missing file is made, but a missing folder is an error and stays missing.
    EXPECT_VAR_EQ (run.call ("appendfile", { path ("missing/log.txt"), "x" }), juce::var (false));
    EXPECT_FALSE (temp.getChildFile ("missing").exists());
}

TEST_F (FileNativeCalls, FailedWritesKeepTheOldFile)
{
    const auto target = makeFile ("take.txt", "the old take");
    const auto source = makeFile ("big.txt", juce::String::repeatedString ("x", 100000));
    const auto big = juce::String::repeatedString ("y", 100000);
    const auto bigBase64 = juce::Base64::toBase64 (big);

    // Each case tries to put 100000 bytes into the target, the base64 text once it is decoded, far
    // above the limit of 8192.
    const struct { const char* native; std::vector<juce::var> arguments; } cases[] {
        { "writefile", { target.getFullPathName(), big } },
        { "appendfile", { target.getFullPathName(), big } },
        { "writefilebase64", { target.getFullPathName(), bigBase64 } },
        { "copyfile", { source.getFullPathName(), target.getFullPathName() } },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (runWithFileSizeLimit (8192, [&] { return run.call (c.native, c.arguments) == juce::var (false); })) << c.native;
        EXPECT_EQ (target.loadFileAsString(), "the old take") << c.native;
    }

    // Shows that the failures above come from the size and not from the limit being set: 12 bytes
    // and one more fit easily.
    EXPECT_TRUE (runWithFileSizeLimit (8192, [&] { return run.call ("appendfile", { target.getFullPathName(), "!" }) == juce::var (true); }))
        << "a write that fits the limit works";
    EXPECT_EQ (target.loadFileAsString(), "the old take!");
    // The two are take.txt and big.txt; a temporary file left by any of the failed writes would
    // raise the count.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "no temporary files left";
}

TEST_F (FileNativeCalls, DeleteFileRemovesFilesLinksAndEmptyFoldersOnly)
{
    const auto outside = makeFile ("outside.txt", "keep");
    ASSERT_TRUE (outside.createSymbolicLink (temp.getChildFile ("link.txt"), true));
    makeFile ("full/x.txt", "x");
    temp.getChildFile ("empty").createDirectory();
    makeFile ("plain.txt", "x");

    // A folder goes only when it is empty, and a link goes without its target.
    const struct { const char* name; bool deleted; } cases[] {
        { "plain.txt", true }, { "link.txt", true }, { "empty", true }, { "full", false }, { "missing", false },
    };

    for (const auto& c : cases)
        EXPECT_VAR_EQ (run.call ("deletefile", { path (c.name) }), juce::var (c.deleted)) << c.name;

    EXPECT_EQ (outside.loadFileAsString(), "keep");
    EXPECT_TRUE (temp.getChildFile ("full/x.txt").existsAsFile());
    // exists() looks through a link, and its target is still there, so this would be true had the
    // link been left behind.
    EXPECT_FALSE (temp.getChildFile ("link.txt").exists());
}

TEST_F (FileNativeCalls, CopyReplacesTheTargetKeepingModeAndTime)
{
    const auto source = makeFile ("tool.sh", "#!/bin/sh\n");
    ASSERT_EQ (::chmod (source.getFullPathName().toRawUTF8(), 0755), 0);
    const auto then = juce::Time (2022, 1, 2, 3, 4, 5);
    ASSERT_TRUE (source.setLastModificationTime (then));
    // Longer than the source, 16 bytes against 10, so a copy written over it without cutting the
    // rest would show a tail.
    makeFile ("copy.sh", "older and longer");
    temp.getChildFile ("empty-folder").createDirectory();

    EXPECT_VAR_EQ (run.call ("copyfile", { source.getFullPathName(), path ("copy.sh") }), juce::var (true));
    const auto copy = temp.getChildFile ("copy.sh");
    EXPECT_EQ (copy.loadFileAsString(), "#!/bin/sh\n");
    EXPECT_EQ (modeOf (copy), 0755u);
    // Compared in whole seconds, so that fractions kept differently by the file system do not
    // matter.
    EXPECT_EQ (copy.getLastModificationTime().toMilliseconds() / 1000, then.toMilliseconds() / 1000);

    // An empty folder gives way to the copy and its name then belongs to a file.
    EXPECT_VAR_EQ (run.call ("copyfile", { source.getFullPathName(), path ("empty-folder") }), juce::var (true));
    EXPECT_TRUE (temp.getChildFile ("empty-folder").existsAsFile());

    EXPECT_VAR_EQ (run.call ("copyfile", { source.getFullPathName(), source.getFullPathName() }), juce::var (true));
    EXPECT_EQ (source.loadFileAsString(), "#!/bin/sh\n") << "copying onto itself changes nothing";
    // The copy makes no folders for its target, and neither a missing source nor a folder is
    // copied.
    EXPECT_VAR_EQ (run.call ("copyfile", { source.getFullPathName(), path ("no/such/folder.sh") }), juce::var (false));
    EXPECT_VAR_EQ (run.call ("copyfile", { path ("missing"), path ("x") }), juce::var (false));
    EXPECT_VAR_EQ (run.call ("copyfile", { temp.getFolder().getFullPathName(), path ("folder-copy") }), juce::var (false));
}

TEST_F (FileNativeCalls, RenameNeverReplacesAndChangesCase)
{
    const auto source = makeFile ("a.wav", "source");
    const auto existing = makeFile ("b.wav", "existing");

    // A name already taken is a failure, and both files must keep their content.
    EXPECT_VAR_EQ (run.call ("renamefile", { source.getFullPathName(), existing.getFullPathName() }), juce::var (false));
    EXPECT_EQ (source.loadFileAsString(), "source");
    EXPECT_EQ (existing.loadFileAsString(), "existing");

    EXPECT_VAR_EQ (run.call ("renamefile", { source.getFullPathName(), path ("A.wav") }), juce::var (true));
    // The old spelling has to be gone after a change of case alone, which needs a file system that
    // tells "a.wav" from "A.wav".
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (temp.getChildFile ("A.wav").loadFileAsString(), "source");

    EXPECT_VAR_EQ (run.call ("renamefile", { path ("missing"), path ("c.wav") }), juce::var (false));
    EXPECT_VAR_EQ (run.call ("renamefile", { path ("A.wav"), path ("no/folder/c.wav") }), juce::var (false));
    EXPECT_TRUE (temp.getChildFile ("A.wav").existsAsFile());
}

TEST_F (FileNativeCalls, FileWritableIsFalseOnlyForAReadOnlyFile)
{
    const auto file = makeFile ("f.txt", "x");
    // Mode 0 marks the rows that leave the modes as they are. An empty path, a missing file and a
    // folder all count as writable, so a true answer does not promise that a write will succeed.
    const struct { juce::String path; mode_t mode; bool writable; } cases[] {
        { "", 0, true }, { path ("missing"), 0, true }, { temp.getFolder().getFullPathName(), 0, true },
        { file.getFullPathName(), 0644, true }, { file.getFullPathName(), 0444, false },
    };

    for (const auto& c : cases)
    {
        if (c.mode != 0)
        {
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), c.mode), 0);
        }

        EXPECT_VAR_EQ (run.call ("fileWritable", { c.path }), juce::var (c.writable)) << c.path << " " << std::oct << c.mode;
    }
}

TEST_F (FileNativeCalls, DeleteFolderRemovesATreeWithoutFollowingLinks)
{
    const auto outside = makeFile ("outside/keep.txt", "keep");
    makeFile ("doomed/a/b.txt", "b");
    // The link sits two levels down, so the removal has to notice it on the way: the link goes
    // with its folder, while the file behind it stays.
    ASSERT_TRUE (outside.getParentDirectory().createSymbolicLink (temp.getChildFile ("doomed/a/out"), true));
    makeFile ("single.txt", "x");

    EXPECT_VAR_EQ (run.call ("deletefolder", { path ("doomed") }), juce::var (true));
    EXPECT_FALSE (temp.getChildFile ("doomed").exists());
    EXPECT_EQ (outside.loadFileAsString(), "keep");
    // Despite its name, the native removes a single file as well.
    EXPECT_VAR_EQ (run.call ("deletefolder", { path ("single.txt") }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("deletefolder", { path ("missing") }), juce::var (false));

    // The data folder here is the temporary home's, reached also through a link.
    const auto data = locateDataFolder();
    ASSERT_TRUE (home.getHome().createSymbolicLink (temp.getChildFile ("to-home"), true));
    // The same data folder under another spelling: comparing the paths as text would miss it, so
    // the refusal has to see through the link.
    const auto viaLink = temp.getChildFile ("to-home").getChildFile (data.getRelativePathFrom (home.getHome()));

    // The data folder is refused, and so is any of these folders above it, since deleting one
    // would take it along.
    const struct { juce::File folder; const char* reason; } kept[] {
        { data, "it is the program's data folder" },
        { data.getParentDirectory(), "it holds the program's data folder" },
        { viaLink, "it is the program's data folder" },
        { home.getHome(), "it holds the program's data folder" },
    };

    for (const auto& k : kept)
    {
        run.app.clearCalls();
        EXPECT_VAR_EQ (run.call ("deletefolder", { k.folder.getFullPathName() }), juce::var (false)) << k.folder.getFullPathName();
        // The log repeats the path as the script gave it, not the place it resolves to.
        EXPECT_EQ (run.logLines(), juce::StringArray ("deletefolder refused " + k.folder.getFullPathName() + ": " + k.reason));
    }

    EXPECT_TRUE (data.isDirectory());
}

TEST_F (FileNativeCalls, SizesHashesAndSizeTexts)
{
    makeFile ("abc.txt", "abc");
    makeFile ("empty.txt", "");

    // These are the standard SHA-256 digests of "abc" and of no bytes. An empty file thus differs
    // from an unreadable one, which gives zeros.
    EXPECT_VAR_EQ (run.call ("getFileSHA256", { path ("abc.txt") }), juce::var ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_VAR_EQ (run.call ("getFileSHA256", { path ("empty.txt") }), juce::var ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_VAR_EQ (run.call ("getFileSHA256", { path ("missing") }), juce::var (juce::String::repeatedString ("0", 64)));

    EXPECT_VAR_EQ (run.call ("getFileBytes", { path ("abc.txt") }), juce::var ((juce::int64) 3));
    EXPECT_VAR_EQ (run.call ("getFileBytes", { temp.getFolder().getFullPathName() }), juce::var ((juce::int64) 0));
    EXPECT_VAR_EQ (run.call ("getFileBytes", { path ("missing") }), juce::var ((juce::int64) 0));

    // Below 1024 the count is given in bytes, with the singular for 1 alone. From there on one
    // decimal is shown: 1572864 is 1.5 times 1048576, so "1.5 MB".
    const struct { juce::int64 bytes; const char* text; } sizes[] {
        { 1, "1 byte" }, { 0, "0 bytes" }, { -5, "-5 bytes" }, { 1023, "1023 bytes" }, { 1024, "1.0 KB" },
        { 1572864, "1.5 MB" }, { 3LL << 30, "3.0 GB" },
    };

    for (const auto& s : sizes)
        EXPECT_VAR_EQ (run.call ("bytesToDescription", { s.bytes }), juce::var (s.text)) << s.bytes;
}

namespace
{
    // Bytes this process has read through read() and its kin so far.
    juce::int64 bytesReadByThisProcess()
    {
        // rchar counts what read calls return, wherever it comes from, so holes in a sparse file
        // count in full. Reading this file adds its own few bytes to the figure.
        const auto io = juce::File ("/proc/self/io").loadFileAsString();
        return io.fromFirstOccurrenceOf ("rchar:", false, false).trim().upToFirstOccurrenceOf ("\n", false, false).getLargeIntValue();
    }

    // Spins until the state is there or the native has ended: the stop must
    // come while the native is at work, not before it looks at the stop once.
    template <typename Result>
    bool reachedWhileRunning (std::future<Result>& call, const std::function<bool()>& reached)
    {
        // A wait of zero seconds just polls and leaves the future's result for the caller to get.
        // False means that the native ended before the state was seen, so a stop would come too
        // late to test anything.
        while (call.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
            if (reached())
                return true;

        return false;
    }
}

TEST_F (FileNativeCalls, ACancelledHashReadsNoFurtherThanABlock)
{
    // Sparse: 64 GB of holes cost no disk, only the reading, which the stop
    // ends once the hash is well under way.
    const auto huge = temp.getChildFile ("huge.bin");
    {
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
    }
    // The cast makes the shift 64 bits wide; 64 << 30 does not fit an int.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) 64 << 30), 0);

    const auto start = bytesReadByThisProcess();
    auto call = std::async (std::launch::async, [&] { return run.call ("getFileSHA256", { huge.getFullPathName() }); });
    // 32 MB read since the start show that the hash is in its loop, with nearly all of the 64 GB
    // still ahead of it.
    ASSERT_TRUE (reachedWhileRunning (call, [&] { return bytesReadByThisProcess() - start > ((juce::int64) 32 << 20); }));

    run.job->signalJobShouldExit();
    // Taken right after the signal, so the difference below is what the hash still read before it
    // noticed; up to 8 MB are allowed.
    const auto atTheStop = bytesReadByThisProcess();
    const auto digest = call.get();

    // Stopping gives false, unlike the 64 zeros for a file that cannot be read, so a script can
    // tell the two apart.
    EXPECT_VAR_EQ (digest, juce::var (false)) << "a hash cut short is no hash";
    EXPECT_LT (bytesReadByThisProcess() - atTheStop, (juce::int64) 8 << 20);
    EXPECT_TRUE (run.logLines().contains ("getFileSHA256: the run was stopped before " + huge.getFullPathName()
                                          + " was read to its end; no digest")) << run.logLines().joinIntoString ("\n");
}

TEST_F (FileNativeCalls, ACancelledCopyLeavesTheTargetAsItWas)
{
    // Sparse, so making it costs nothing; the copy writes real bytes until
    // the stop, which comes once its temporary file holds some.
    const auto source = makeFile ("source.bin", "s");
    ASSERT_EQ (::truncate (source.getFullPathName().toRawUTF8(), (off_t) 2 << 30), 0);
    const auto target = makeFile ("target.bin", "old");

    // The temporary file's name is not known here, so every file in the folder other than the
    // source and the target is counted.
    const auto temporaryBytes = [&]
    {
        juce::int64 bytes = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (temp.getFolder(), false, "*", juce::File::findFiles))
            if (entry.getFile() != source && entry.getFile() != target)
                bytes += entry.getFileSize();

        return bytes;
    };

    auto call = std::async (std::launch::async, [&] { return run.call ("copyfile", { source.getFullPathName(), target.getFullPathName() }); });
    // More than 8 MB in the temporary file, out of 2 GB, puts the stop in the middle of the
    // copying.
    ASSERT_TRUE (reachedWhileRunning (call, [&] { return temporaryBytes() > (8 << 20); }));
    run.job->signalJobShouldExit();

    // The future is waited for before the folder is looked at, so the native has finished its
    // clearing up by then.
    EXPECT_VAR_EQ (call.get(), juce::var (false));
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "no temporary file left";
}
