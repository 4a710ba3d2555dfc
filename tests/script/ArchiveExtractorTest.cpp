/*
 * Feeds archives to ArchiveExtractor and checks three things: the text it returns, which is empty
 * on success, what then stands in the target folder, and that nothing beside the target changed.
 * Most archives are written by python3's zipfile from a list of entries; RawZip builds others byte
 * by byte, so that single fields can be made to disagree. The fixture takes a snapshot of the
 * target's surroundings before the test starts and compares it on request, which is why the
 * archives are kept in a temporary folder of their own. Tests that loop over cases sharing the
 * target empty it after each one where leftovers would matter. A few tests go through the
 * unzipfile native instead, to cover its own refusals and a cancelled run.
 */
#include <gtest/gtest.h>
#include <future>

#include "app/DataFolder.h"
#include "platform/FileBoundary.h"
#include "platform/FileOperations.h"
#include "platform/FolderWalk.h"
#include "script/natives/ArchiveExtractor.h"
#include "support/CommandRunner.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"
#include "ScriptTestSupport.h"

#include <sys/stat.h>

using testing_support::TemporaryFolder;

namespace
{
    // One entry for makeZip, mostly filled by position: { "f", "inner.txt", 0, true } is a link
    // named f that leads to inner.txt. For a link `data` is its text and `mode` is not used. A
    // name ending in a slash is a folder; the script still gives it a regular file's type, so the
    // slash is what marks it.
    struct Entry
    {
        juce::String name, data;
        int mode = 0644;
        bool link = false;
        bool deflate = false;
    };

    // python3's zipfile writes the names exactly as given ("../x", "/abs",
    // link entries with S_IFLNK), which the zip tool would refuse or change.
    const char* const makeZip = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for e in json.loads(sys.argv[2]):
        info = zipfile.ZipInfo(e['name'], date_time=(2020, 5, 6, 7, 8, 10))
        info.create_system = 3
        info.external_attr = ((0o120777 if e['link'] else (0o100000 | e['mode'])) << 16)
        info.compress_type = zipfile.ZIP_DEFLATED if e['deflate'] else zipfile.ZIP_STORED
        z.writestr(info, e['data'])
)";

    // The list travels as JSON in one command-line argument, whose length the system limits. Tests
    // with very large or very many entries therefore run a script of their own.
    juce::File writeZip (const juce::File& zip, const std::vector<Entry>& entries)
    {
        juce::Array<juce::var> list;

        for (const auto& e : entries)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("name", e.name);
            object->setProperty ("data", e.data);
            object->setProperty ("mode", e.mode);
            object->setProperty ("link", e.link);
            object->setProperty ("deflate", e.deflate);
            list.add (juce::var (object));
        }

        const auto result = testing_support::runCommand ({ "python3", "-c", makeZip, zip.getFullPathName(),
                                                           juce::JSON::toString (list, true) });
        // An EXPECT, because an ASSERT can't be used in a function that returns a value. If
        // python3 fails, the test goes on and also fails at the extraction.
        EXPECT_EQ (result.exitCode, 0) << result.errors;
        return zip;
    }

    // Everything below the folder, links not followed, with kind, size and time.
    juce::StringArray snapshot (const juce::File& folder, const juce::File& skip)
    {
        juce::StringArray lines;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto file = entry.getFile();

            // The target is left out with everything below it, since that is where the extraction
            // may write.
            if (file == skip || file.isAChildOf (skip))
                continue;

            // lstat describes a link itself and not what it leads to, so a file turned into a link
            // shows by its mode.
            struct stat info {};
            ::lstat (file.getFullPathName().toRawUTF8(), &info);
            // The time goes down to nanoseconds, so a file written again with the same content and
            // size still shows as changed. A folder's own time also gives away an entry that was
            // made in it and removed again.
            lines.add (file.getFullPathName() + " " + juce::String ((int) info.st_mode) + " " + juce::String ((juce::int64) info.st_size)
                       + " " + juce::String ((juce::int64) info.st_mtim.tv_sec) + " " + juce::String ((juce::int64) info.st_mtim.tv_nsec));
        }

        // A folder is listed in no fixed order, so two snapshots can be compared only once they
        // are sorted.
        lines.sort (false);
        return lines;
    }

    // An archive of stored entries written byte by byte, so that a test can
    // make its records say what it wants: where each record stands is kept,
    // and put() changes a field in place.
    struct RawZip
    {
        juce::MemoryBlock bytes;
        // Byte positions from the start of `bytes`, to which the field offsets below are added for
        // put(). Without zip64, zip64Record and locator stay 0 and point at no such record.
        size_t directory = 0, zip64Record = 0, locator = 0, endRecord = 0;
        bool zip64 = false;

        // Names and contents; with zip64 the archive has its zip64 end
        // record and locator, and its end record says 0xffff entries.
        RawZip (const std::vector<std::pair<juce::String, juce::String>>& entries, bool withZip64)
            : zip64 (withZip64)
        {
            juce::MemoryOutputStream out (bytes, false);
            std::vector<juce::uint32> offsets, crcs;

            for (const auto& [name, data] : entries)
            {
                // Noted before the header is written, as the central record has to say where the
                // local one begins. With entries such as { "a.txt", "a" } a local record takes 30
                // + 5 + 1 = 36 bytes, so three of them begin at 0, 36 and 72.
                offsets.push_back ((juce::uint32) out.getPosition());
                crcs.push_back (crc32 (data));
                header (out, 0x04034b50, name, data, crcs.back());
                out.write (name.toRawUTF8(), name.getNumBytesAsUTF8());
                out.write (data.toRawUTF8(), data.getNumBytesAsUTF8());
            }

            // The central directory follows the last entry's data: at byte 108 for the three small
            // entries.
            directory = (size_t) out.getPosition();

            for (size_t i = 0; i < entries.size(); ++i)
            {
                const auto& [name, data] = entries[i];
                // header() stops after the extra field's length, so the fields that only a central
                // record has are added here, and then the name. That makes 46 + 5 = 51 bytes for
                // "a.txt", and 153 for three such records.
                header (out, 0x02014b50, name, data, crcs[i]);
                out.writeShort (0);                     // comment
                out.writeShort (0);                     // disk
                out.writeShort (0);                     // internal attributes
                // A Unix mode sits in the upper 16 bits: a regular file with mode 0644.
                out.writeInt ((int) (0100644u << 16));  // external attributes
                out.writeInt ((int) offsets[i]);
                out.write (name.toRawUTF8(), name.getNumBytesAsUTF8());
            }

            const auto directoryEnd = (juce::uint64) out.getPosition();
            // In this constructor `size` is the directory's length in bytes and hides the field
            // offset of the same name declared below.
            const auto count = (juce::uint64) entries.size(), size = directoryEnd - directory;

            if (zip64)
            {
                zip64Record = (size_t) directoryEnd;
                out.writeInt (0x06064b50);
                // The length of what follows this field: two shorts, two ints and four 64-bit
                // values, 4 + 8 + 32 = 44. The whole record is 12 bytes longer.
                out.writeInt64 (44);
                out.writeShort (45);
                out.writeShort (45);
                out.writeInt (0);
                out.writeInt (0);
                out.writeInt64 ((juce::int64) count);
                out.writeInt64 ((juce::int64) count);
                out.writeInt64 ((juce::int64) size);
                out.writeInt64 ((juce::int64) directory);

                locator = (size_t) out.getPosition();
                out.writeInt (0x07064b50);
                out.writeInt (0);
                // Eight bytes into the locator, after the signature and a disk number. One of the
                // cases overwrites this value at locator + 8.
                out.writeInt64 ((juce::int64) zip64Record);
                out.writeInt (1);
            }

            endRecord = (size_t) out.getPosition();
            out.writeInt (0x06054b50);
            out.writeShort (0);
            out.writeShort (0);
            // With zip64 both counts are 0xffff, which sends a reader to the zip64 record for the
            // real one. Without it the count keeps its low 16 bits: 70,000 - 65,536 = 4,464.
            out.writeShort ((short) (zip64 ? 0xffff : count & 0xffff));   // a writer without zip64 wraps the count
            out.writeShort ((short) (zip64 ? 0xffff : count & 0xffff));
            // Size and offset keep their real values even with zip64, so the two end records agree
            // until a case changes one of them.
            out.writeInt ((int) size);
            out.writeInt ((int) directory);
            out.writeShort (0);
            // Trims the block to what was written. The stream may have reserved more, and both the
            // cases and the reader take bytes.getSize() for the archive's length.
            out.flush();
        }

        // Writes the lowest byte first, as ZIP fields are stored: 199 in four bytes becomes c7 00
        // 00 00. Nothing is moved or checked, so the field has to lie within `bytes` and bytesWide
        // has to be its exact width.
        void put (size_t at, juce::uint64 value, int bytesWide)
        {
            for (int i = 0; i < bytesWide; ++i)
                static_cast<unsigned char*> (bytes.getData())[at + (size_t) i] = (unsigned char) (value >> (8 * i));
        }

        // The end record's fields and the zip64 end record's that the cases change.
        static constexpr size_t countOnDisk = 8, size = 12, offset = 16;
        // Counted from the start of the zip64 end record: the signature, its length, two versions
        // and two disk numbers take 4 + 8 + 4 + 8 = 24 bytes before the first count.
        static constexpr size_t count64OnDisk = 24, count64 = 32;

    private:
        // What a local header and a central record share, from the signature
        // to the extra field's length (the central record has "made by" too).
        static void header (juce::MemoryOutputStream& out, int signature, const juce::String& name,
                            const juce::String& data, juce::uint32 crc)
        {
            out.writeInt (signature);

            if (signature == 0x02014b50)
                out.writeShort (0x031e);                // made by: Unix

            out.writeShort (20);
            out.writeShort (0);                         // flags
            out.writeShort (0);                         // stored
            out.writeShort (0);                         // 00:00:00
            // The year counts from 1980 in the top bits, then come four bits of month and five of
            // day: 40, 5 and 6.
            out.writeShort ((short) ((40 << 9) | (5 << 5) | 6));    // 2020-05-06
            out.writeInt ((int) crc);
            // Packed and unpacked size are the same, because the entries are stored without
            // compression.
            out.writeInt ((int) data.getNumBytesAsUTF8());
            out.writeInt ((int) data.getNumBytesAsUTF8());
            // Bytes, not characters: the reader steps over the name by this length, and the caller
            // writes the name as UTF-8 right behind the header.
            out.writeShort ((short) name.getNumBytesAsUTF8());
            out.writeShort (0);
        }

        static juce::uint32 crc32 (const juce::String& text)
        {
            juce::uint32 crc = 0xffffffff;

            for (auto* c = text.toRawUTF8(); *c != 0; ++c)
            {
                crc ^= (unsigned char) *c;

                // One bit at a time. 0u - (crc & 1) is all ones when the lowest bit is set and 0
                // otherwise, so the polynomial is applied only for a set bit. An empty text leaves
                // the start value, whose complement is 0.
                for (int k = 0; k < 8; ++k)
                    crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
            }

            return ~crc;
        }
    };

    // 70,000 entries: all but the last share one name, so that each after
    // the first is skipped (no overwrite) at the cost of a look.
    std::vector<std::pair<juce::String, juce::String>> manyEntries()
    {
        std::vector<std::pair<juce::String, juce::String>> entries (69999, { "same.txt", "" });
        // A name of its own at the very end shows whether the extraction reached the last of the
        // 70,000 entries.
        entries.push_back ({ "last.txt", "last" });
        return entries;
    }

    // The target and the outside folder are neighbours below temp, so "../outside/keep.txt" in an
    // entry leads from the target to a file that exists.
    class ArchiveExtraction : public ::testing::Test
    {
    protected:
        ArchiveExtraction()
        {
            target.createDirectory();
            outside.createDirectory();
            outside.getChildFile ("keep.txt").replaceWithText ("keep");
            // A fixed time in the past: writing the file again would give it the present time, and
            // the snapshot would tell. It has to be set before the snapshot is taken.
            outside.getChildFile ("keep.txt").setLastModificationTime (juce::Time (2019, 1, 1, 0, 0, 0));
            before = snapshot (temp.getFolder(), target);
        }

        // Returns the extractor's text as it is, empty on success. The target is not emptied
        // first, so several calls in one test build on each other.
        juce::String extract (const std::vector<Entry>& entries, bool overwrite = false, ArchiveExtractor::Limits limits = {})
        {
            const auto zip = writeZip (zips.getChildFile ("fixture-" + juce::String (++fixtures) + ".zip"), entries);
            const auto result = ArchiveExtractor::extractFile (zip, target, overwrite, limits);
            zip.deleteFile();
            return result;
        }

        void expectOutsideUntouched()
        {
            EXPECT_EQ (snapshot (temp.getFolder(), target), before);
            EXPECT_EQ (outside.getChildFile ("keep.txt").loadFileAsString(), "keep");
        }

        // temp has to be declared before target and outside, which are initialised from it.
        TemporaryFolder temp, zips;
        const juce::File target = temp.getChildFile ("target");
        const juce::File outside = temp.getChildFile ("outside");
        juce::StringArray before;
        int fixtures = 0;
    };
}

TEST_F (ArchiveExtraction, HostileArchivesAreRefusedNamingTheEntryAndTheOutsideStaysUntouched)
{
    const auto absolute = outside.getChildFile ("abs").getFullPathName();

    // The expected text is compared whole, so it also says which entry stopped the extraction. In
    // the cases with a link and then a file, that is the link, before the file behind it is
    // reached. "d" to "sub" is allowed as a link, and there the refusal comes at "d/x". With x
    // leading to ".", "x/.." is not the target but the folder above it, so y/outside/keep.txt
    // would be the file outside.
    const struct { const char* what; std::vector<Entry> entries; juce::String error; } cases[] {
        { "a parent step", { { "ok.txt", "fine" }, { "../x", "evil" } }, "The entry \"../x\" lies outside the target folder" },
        { "a deeper parent step", { { "a/../../outside/keep.txt", "evil" } }, "The entry \"a/../../outside/keep.txt\" lies outside the target folder" },
        { "an absolute name", { { absolute, "evil" } }, "The entry \"" + absolute + "\" lies outside the target folder" },
        { "a backslash parent step", { { "..\\outside\\keep.txt", "evil" } }, "The entry \"..\\outside\\keep.txt\" lies outside the target folder" },
        { "a link out, then a file of its name", { { "f", "../outside/keep.txt", 0, true }, { "f", "evil" } },
          "The link \"f\" points outside the target folder" },
        { "an absolute link", { { "f", outside.getChildFile ("keep.txt").getFullPathName(), 0, true } },
          "The link \"f\" points outside the target folder" },
        { "a link to an outside folder, then d/x", { { "d", "../outside", 0, true }, { "d/keep.txt", "evil" } },
          "The link \"d\" points outside the target folder" },
        { "an inside link as a folder", { { "sub/", "" }, { "d", "sub", 0, true }, { "d/x", "evil" } },
          "The entry \"d/x\" passes through a link: " + target.getChildFile ("d").getFullPathName() },
        { "x to . and y to x/..", { { "x", ".", 0, true }, { "y", "x/..", 0, true }, { "y/outside/keep.txt", "evil" } },
          "The link \"y\" steps back up after a name, so where it leads depends on what that name becomes" },
        { "x to . and y to x/.. alone", { { "x", ".", 0, true }, { "y", "x/..", 0, true } },
          "The link \"y\" steps back up after a name, so where it leads depends on what that name becomes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (extract (c.entries), c.error);
        expectOutsideUntouched();
        EXPECT_FALSE (target.getChildFile ("y").exists()) << "a link that leads out is removed";
        // Links from the case may still stand in the target, so it is removed without going
        // through them. The next case relies on an empty target, hence the ASSERT.
        ASSERT_TRUE (FileOperations::deleteWithoutFollowing (target) && target.createDirectory());
    }
}

// A link's text is read wherever it stands, through whatever its names are by
// then: a name that a later archive makes into a link to "." turns "x/y/../.."
// (lexically the target itself) into the folder above the target.
TEST_F (ArchiveExtraction, ALinkStaysInsideWhateverALaterArchiveMakesOfTheNamesItPassesThrough)
{
    const juce::String stepsBack ("The link \"L\" steps back up after a name, so where it leads depends on what that name becomes");

    struct Case { const char* what; std::vector<Entry> first, second; juce::String firstError; };
    // In the first case L is refused at once, so the second archive finds nothing to redirect. In
    // the second, a/L goes up before it names anything: "../x/inner" from a is target/x/inner, and
    // once x leads to "." it is target/inner, still inside. That is why it is accepted.
    const Case cases[] {
        { "through a name made later", { { "L", "x/y/../..", 0, true } }, { { "x", ".", 0, true }, { "y/", "" } }, stepsBack },
        { "steps up first, then names", { { "a/", "" }, { "a/L", "../x/inner", 0, true } },
          { { "x", ".", 0, true }, { "inner", "inner" } }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (extract (c.first), c.firstError);
        (void) extract (c.second);

        // The target is resolved as well, since the temporary folder may itself be reached through
        // a link and the names would then not compare.
        const auto realTarget = FileBoundary::resolve (target);

        FolderWalk::Options options;
        options.links = FolderWalk::Links::listOnly;

        FolderWalk::walk (target, options, [&] (const FolderWalk::Entry& entry)
        {
            if (! entry.isLink)
                return;

            // Leading to the target itself is allowed, as the link x with the text "." does.
            const auto leads = FileBoundary::resolve (entry.file);
            EXPECT_TRUE (leads == realTarget || leads.isAChildOf (realTarget))
                << entry.file.getFullPathName() << " leads to " << leads.getFullPathName();
        });

        expectOutsideUntouched();
        ASSERT_TRUE (FileOperations::deleteWithoutFollowing (target) && target.createDirectory());
    }
}

TEST_F (ArchiveExtraction, AFileEntryReplacesALinkOfItsNameInsteadOfWritingThroughIt)
{
    // Overwriting is on, as the second "f" would otherwise be skipped. Written through the link,
    // its text would end up in inner.txt, which the last expectation rules out.
    EXPECT_EQ (extract ({ { "inner.txt", "inner" }, { "f", "inner.txt", 0, true }, { "f", "replaced" } }, true), "");
    EXPECT_FALSE (FileOperations::isSymbolicLink (target.getChildFile ("f")));
    EXPECT_EQ (target.getChildFile ("f").loadFileAsString(), "replaced");
    EXPECT_EQ (target.getChildFile ("inner.txt").loadFileAsString(), "inner");
}

TEST_F (ArchiveExtraction, WhatIsNoArchiveOrTooLargeOrLiesAboutItsSizeFails)
{
    const auto notZip = zips.getChildFile ("not.zip");
    notZip.replaceWithText ("just text");
    EXPECT_EQ (ArchiveExtractor::extractFile (notZip, target, true), "The file is not a ZIP archive: " + notZip.getFullPathName());

    const auto empty = zips.getChildFile ("empty.zip");
    empty.create();
    EXPECT_EQ (ArchiveExtractor::extractFile (empty, target, true), "The file is not a ZIP archive: " + empty.getFullPathName());
    // Unlike the empty file above, this one has an end record that counts no entries, and that is
    // enough to be an archive.
    EXPECT_EQ (extract ({}), "") << "an archive without entries";

    ArchiveExtractor::Limits small;
    small.maxTotalBytes = 1000;
    // 600 bytes fit and 1200 do not. b.bin is deflated to far less than 600 bytes, so the limit
    // has to count what comes out and not what is stored.
    EXPECT_EQ (extract ({ { "a.bin", juce::String::repeatedString ("a", 600) }, { "b.bin", juce::String::repeatedString ("b", 600), 0644, false, true } }, false, small),
               "The entry \"b.bin\" makes the archive larger than 1000 bytes");
    EXPECT_FALSE (target.getChildFile ("b.bin").exists());

    // The central directory states a size its data does not have: the entry
    // is named, and nothing of it is placed.
    const struct { const char* what; bool deflate; juce::uint32 declared, stored; } lies[] {
        { "stored, 100 bytes declared where 5 are", false, 100, 0 },
        { "stored, 2 bytes declared where 5 are", false, 2, 0 },
        { "stored, running past the end of the file", false, 1000000, 1000000 },
        { "deflated, 100 bytes declared where 5 come out", true, 100, 0 },
        { "deflated, 2 bytes declared where 5 come out", true, 2, 0 },
    };

    for (const auto& lie : lies)
    {
        SCOPED_TRACE (lie.what);
        const auto liar = writeZip (zips.getChildFile ("liar.zip"), { { "liar.txt", "short", 0644, false, lie.deflate } });
        juce::MemoryBlock bytes;
        ASSERT_TRUE (liar.loadFileAsData (bytes));
        auto* b = static_cast<unsigned char*> (bytes.getData());
        bool patched = false;

        // Looks for the central record's signature, P K 1 2, and changes its packed size at 20 and
        // unpacked size at 24. The local header keeps the true sizes. The bound of 28 keeps the
        // last byte written, i + 27, inside the block.
        for (size_t i = 0; i + 28 < bytes.getSize(); ++i)
            if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2)
            {
                for (int k = 0; k < 4; ++k)
                {
                    b[i + 24 + k] = (unsigned char) (lie.declared >> (8 * k));

                    if (lie.stored != 0)
                        b[i + 20 + k] = (unsigned char) (lie.stored >> (8 * k));
                }

                patched = true;
            }

        // Without a record found, the archive would be an honest one and the test would check
        // nothing.
        ASSERT_TRUE (patched);
        liar.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_EQ (ArchiveExtractor::extractFile (liar, target, true), "The entry \"liar.txt\" is not the size it declares");
        EXPECT_FALSE (target.getChildFile ("liar.txt").exists());
    }

    // a.bin is what the limit case above placed before it was stopped. Nothing that came later may
    // add to it.
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "only a.bin, no temporary file";
    expectOutsideUntouched();
}

TEST_F (ArchiveExtraction, ExtractsFoldersFilesModesTimesAndKeepsOrReplacesExistingFiles)
{
    target.getChildFile ("kept.txt").replaceWithText ("old");

    // The folder a/b has no entry of its own and has to be made for c.txt. The link's text is read
    // from the folder a, so "b/c.txt" is a/b/c.txt.
    const std::vector<Entry> entries {
        { "empty-folder/", "" }, { "a/b/c.txt", "deep" }, { "tool.sh", "#!/bin/sh\n", 0755 },
        { "packed.txt", juce::String::repeatedString ("packed ", 1000), 0600, false, true }, { "kept.txt", "new" },
        { "a/link", "b/c.txt", 0, true },
    };

    EXPECT_EQ (extract (entries, false), "");
    EXPECT_TRUE (target.getChildFile ("empty-folder").isDirectory());
    EXPECT_EQ (target.getChildFile ("a/b/c.txt").loadFileAsString(), "deep");
    EXPECT_EQ (target.getChildFile ("a/link").loadFileAsString(), "deep");
    EXPECT_EQ (target.getChildFile ("packed.txt").loadFileAsString(), juce::String::repeatedString ("packed ", 1000));
    EXPECT_EQ (target.getChildFile ("kept.txt").loadFileAsString(), "old") << "without overwrite";

    struct stat info {};
    ::stat (target.getChildFile ("tool.sh").getFullPathName().toRawUTF8(), &info);
    // The mask takes away the file type, which st_mode holds as well, and leaves the permission
    // bits.
    EXPECT_EQ (info.st_mode & 07777, 0755u);
    ::stat (target.getChildFile ("packed.txt").getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    // From the date_time in makeZip. The year alone is checked, which no time zone can shift for a
    // day in May.
    EXPECT_EQ (target.getChildFile ("tool.sh").getLastModificationTime().getYear(), 2020);

    // The same archive again, over the folders, files and link of the first pass: none of them may
    // be an obstacle.
    EXPECT_EQ (extract (entries, true), "");
    EXPECT_EQ (target.getChildFile ("kept.txt").loadFileAsString(), "new") << "with overwrite";
    expectOutsideUntouched();
}

TEST_F (ArchiveExtraction, TheNativeCreatesTheFolderAndNeverUnpacksIntoTheProgramsData)
{
    testing_support::TemporaryHome home;
    script_testing::ScriptRun run { {}, { .permissionPreset = 1 } };
    run.run();

    const auto zip = writeZip (zips.getChildFile ("a.zip"), { { "spices.json", "{\"evil\": 1}" }, { "x.txt", "x" } });
    const auto folder = temp.getChildFile ("new/folder");

    // Success is an empty text and not a missing value; the folder and its parent did not exist
    // before the call.
    EXPECT_VAR_EQ (run.call ("unzipfile", { zip.getFullPathName(), folder.getFullPathName(), false }), juce::var (juce::String()));
    EXPECT_EQ (folder.getChildFile ("x.txt").loadFileAsString(), "x");
    // An archive that does not exist gets this fixed answer, not one of the extractor's messages.
    EXPECT_EQ (run.call ("unzipfile", { temp.getChildFile ("missing.zip").getFullPathName(), folder.getFullPathName(), true }),
               juce::var ("not enough args"));

    // The file stands before the call and overwriting is on, so an extraction that got this far
    // would replace its "{}" with the archive's content.
    const auto spices = locateDataFolder().getChildFile ("spices.json");
    spices.replaceWithText ("{}");
    EXPECT_EQ (run.call ("unzipfile", { zip.getFullPathName(), locateDataFolder().getFullPathName(), true }),
               juce::var ("Refused target folder " + locateDataFolder().getFullPathName() + ": it is the program's data folder"));
    EXPECT_EQ (spices.loadFileAsString(), "{}");
    EXPECT_FALSE (locateDataFolder().getChildFile ("x.txt").exists());
}

TEST_F (ArchiveExtraction, EveryPlaceAnEntryMakesIsAskedForFirst)
{
    juce::StringArray asked;
    ArchiveExtractor::Limits limits;
    // An empty text lets the place be made; any other ends the extraction and goes into the error
    // after the entry's name. The places are noted relative to the target, in the order they are
    // asked for.
    limits.refuseTarget = [&] (const juce::File& file)
    {
        asked.add (file.getRelativePathFrom (target));
        return file.getFileName() == "stop.txt" ? juce::String ("not here") : juce::String();
    };

    const auto result = extract ({ { "a/", "" }, { "a/b/c.txt", "c" }, { "a/b/d.txt", "d" }, { "stop.txt", "s" },
                                   { "after.txt", "x" } }, false, limits);

    // after.txt is not asked for, as the refusal ends the extraction. What was placed before it
    // stays.
    EXPECT_EQ (result, "The entry \"stop.txt\" is refused: not here");
    EXPECT_EQ (asked, juce::StringArray ({ "a", "a/b", "a/b/c.txt", "a/b/d.txt", "stop.txt" }))
        << "every folder made and every file placed; an existing folder is not made again";
    EXPECT_EQ (testing_support::listTree (target), juce::StringArray ({ "a", "a/b", "a/b/c.txt", "a/b/d.txt" }));
    expectOutsideUntouched();
}

TEST_F (ArchiveExtraction, NamesThatStartWithATildeStayNamesBelowTheTarget)
{
    // JUCE reads "~/x" as the home folder's x and any other relative start
    // as below the working folder: both point at the outside here.
    testing_support::ScopedEnvironment home ("HOME", outside.getFullPathName());
    // The working folder belongs to the whole process, so it is put back straight after the
    // extraction, before anything is checked.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (outside.setAsCurrentWorkingDirectory());

    const auto result = extract ({ { "~/home.txt", "h" }, { "~kx-no-such-user/x.txt", "x" },
                                   { "d/~/deep.txt", "d" } }, true);
    workingFolder.setAsCurrentWorkingDirectory();

    EXPECT_EQ (result, "");
    // The paths are joined as text: getChildFile() takes a name that starts with a tilde for an
    // absolute path and would look outside the target.
    EXPECT_EQ (juce::File (target.getFullPathName() + "/~kx-no-such-user/x.txt").loadFileAsString(), "x");
    EXPECT_EQ (juce::File::createFileWithoutCheckingPath (target.getFullPathName() + "/~/home.txt").loadFileAsString(), "h");
    EXPECT_EQ (juce::File::createFileWithoutCheckingPath (target.getFullPathName() + "/d/~/deep.txt").loadFileAsString(), "d");
    expectOutsideUntouched();
}

TEST_F (ArchiveExtraction, AStopEndsTheExtractionBetweenEntriesAndInsideOne)
{
    std::vector<Entry> entries;

    for (int i = 0; i < 40; ++i)
        entries.push_back ({ "file-" + juce::String (i) + ".txt", "x" });

    ArchiveExtractor::Limits limits;
    // True once the tenth file, file-9.txt, is placed, so the next look between entries ends it
    // with exactly ten.
    limits.shouldStop = [&] { return target.getChildFile ("file-9.txt").exists(); };

    EXPECT_EQ (extract (entries, false, limits), "The extraction was stopped after 10 entries");
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 10);

    // One large entry: the stop comes while its blocks are read, and the part
    // already read is never placed.
    int looks = 0;
    ArchiveExtractor::Limits inside;
    // The first two looks let it go on and the third stops it. The archive has a single entry, so
    // "after 0 entries" means the stop came before that entry was placed.
    inside.shouldStop = [&] { return ++looks > 2; };

    const auto large = zips.getChildFile ("large.zip");
    const auto made = testing_support::runCommand ({ "python3", "-c",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('large.bin', b'z' * (8 << 20))\n",
        large.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.errors;

    EXPECT_EQ (ArchiveExtractor::extractFile (large, target, true, inside), "The extraction was stopped after 0 entries");
    EXPECT_FALSE (target.getChildFile ("large.bin").exists());
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 10) << "no temporary file left";
    expectOutsideUntouched();
}

TEST_F (ArchiveExtraction, TheEntryCapCountsTheWholeCountOfALargeArchive)
{
    // More than 65,535 entries: the end record's 16-bit count says 65,535,
    // and only the archive's second end record holds the real number.
    const auto zip = zips.getChildFile ("many.zip");
    const auto made = testing_support::runCommand ({ "python3", "-c",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(100001): z.writestr(str(i), '')\n", zip.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.errors;

    EXPECT_EQ (ArchiveExtractor::extractFile (zip, target, false), "The archive has more than 100000 entries");
    // The count is judged before anything is placed, so not even the first entry is left behind.
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F (ArchiveExtraction, EveryEntryOfAnArchiveOfMoreThan65535IsExtracted)
{
    // The entries past the end record's 16-bit count are counted only in the
    // archive's second end record. All but the last share one name, so that
    // each after the first is skipped (no overwrite) at the cost of a look.
    const auto zip = zips.getChildFile ("many.zip");
    const auto made = testing_support::runCommand ({ "python3", "-W", "ignore", "-c",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(70000): z.writestr('same.txt', str(i))\n"
        "    z.writestr('last.txt', 'last')\n", zip.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.errors;

    EXPECT_EQ (ArchiveExtractor::extractFile (zip, target, false), "");
    // The first of the 70,000 entries of this name holds "0". A later one written over it would
    // leave a larger number.
    EXPECT_EQ (target.getChildFile ("same.txt").loadFileAsString(), "0");
    EXPECT_EQ (target.getChildFile ("last.txt").loadFileAsString(), "last");
    expectOutsideUntouched();
}

TEST_F (ArchiveExtraction, TheNativeStopsWhenTheRunIsCancelled)
{
    testing_support::TemporaryHome home;
    script_testing::ScriptRun run { {}, { .permissionPreset = 1 } };
    run.run();

    // Many small entries: the stop comes once a few of them stand, while the
    // native is still at work.
    constexpr int entries = 20000;
    const auto zip = zips.getChildFile ("many.zip");
    const auto made = testing_support::runCommand ({ "python3", "-c",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(" + juce::String (entries) + "): z.writestr('e%05d' % i, 'x' * 512)\n", zip.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.errors;

    // The entry being written stands as a hidden temporary file until it is placed.
    const auto placed = [&] { return target.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"); };
    // The native runs on a thread of its own, so that this one can cancel it midway. The lambda
    // refers to run, zip and target, which are declared earlier and therefore outlive the future;
    // its destructor waits for the thread.
    auto call = std::async (std::launch::async, [&] { return run.call ("unzipfile", { zip.getFullPathName(), target.getFullPathName(), true }); });

    bool underWay = false;

    // Ends at five placed files or when the call is over, whichever comes first, so a native that
    // fails early can't leave the test waiting.
    while (! underWay && call.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        underWay = placed() >= 5;

    ASSERT_TRUE (underWay) << "the extraction ended before the test saw it at work";
    run.job->signalJobShouldExit();

    const auto answer = call.get();
    const int count = placed();
    // The number in the answer has to match the files that stand. They are counted after get(),
    // when the native has returned and places no more.
    EXPECT_VAR_EQ (answer, juce::var ("The extraction was stopped after " + juce::String (count) + " entries"));
    EXPECT_GE (count, 5);
    EXPECT_LT (count, entries);
}

// Any name the file system takes is extracted, up to the longest.
TEST_F (ArchiveExtraction, EntriesWithTheLongestNamesTheFileSystemTakesAreExtracted)
{
    // 255 bytes is the usual limit for one name. A temporary name made by adding to the entry's
    // own would go past it, so both lengths have to work.
    const auto longName = juce::String::repeatedString ("n", 254), longest = juce::String::repeatedString ("m", 255);

    EXPECT_EQ (extract ({ { longName, "254 bytes" }, { "folder/" + longest, "255 bytes" } }, true), "");
    EXPECT_EQ (FileOperations::childOf (target, longName).loadFileAsString(), "254 bytes");
    EXPECT_EQ (FileOperations::childOf (target.getChildFile ("folder"), longest).loadFileAsString(), "255 bytes");
    // The file with the long name and the folder.
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "no temporary file is left";
    expectOutsideUntouched();
}

// An archive is extracted whole or refused: what its directory really holds,
// walked to its end, is compared with every count, size and place its end
// records state. A 16-bit count that wrapped, with everything else agreeing,
// is an archive of more entries than the field holds, as unzip reads it too.
TEST_F (ArchiveExtraction, AnArchiveWhoseRecordsDisagreeWithItsDirectoryIsExtractedWholeOrRefused)
{
    // `many` chooses between the 70,000 entries and three small ones, `zip64` whether the archive
    // gets the zip64 records. `change` then spoils the finished archive, and an empty `error`
    // means that it has to be extracted whole.
    struct Case
    {
        const char* what;
        bool many, zip64;
        std::function<void (RawZip&)> change;
        juce::String error;
    };

    // The numbers follow from the three small entries: 3 x 36 bytes of local records put the
    // directory at byte 108, and 3 x 51 make it 153 bytes long. Without zip64 the end record is at
    // 261, so an offset changed to that finds no central record there and gives 0 entries. The
    // larger size is 153 + 46 = 199, and byte 70 disagrees with the 108 that the zip64 record
    // still states.
    const Case cases[] {
        { "70,000 entries without zip64 records, the 16-bit count wrapped to 4,464", true, false, [] (RawZip&) {}, {} },
        { "3 entries with zip64 records that agree", false, true, [] (RawZip&) {}, {} },
        { "the zip64 count says 1", true, true,
          [] (RawZip& z) { z.put (z.zip64Record + RawZip::count64, 1, 8); z.put (z.zip64Record + RawZip::count64OnDisk, 1, 8); },
          "The archive's directory holds 70000 entries, but its zip64 end record counts 1" },
        { "the zip64 end record located past the end of the file", true, true,
          [] (RawZip& z) { z.put (z.locator + 8, z.bytes.getSize() + 4096, 8); },
          "The archive's zip64 end record lies past the end of the file" },
        { "3 entries, the directory's offset pointing at the end record", false, false,
          [] (RawZip& z) { z.put (z.endRecord + RawZip::offset, z.endRecord, 4); },
          "The archive's directory holds 0 entries, but its end record counts 3" },
        { "3 entries, one more on this disk", false, false,
          [] (RawZip& z) { z.put (z.endRecord + RawZip::countOnDisk, 4, 2); },
          "The archive's directory holds 3 entries, but its end record counts 4 on this disk" },
        { "3 entries in a directory stated larger", false, false,
          [] (RawZip& z) { z.put (z.endRecord + RawZip::size, z.endRecord - z.directory + 46, 4); },
          "The archive's directory holds 3 entries in 153 bytes, but its end record gives it 199" },
        { "the end record and the zip64 end record place the directory apart", false, true,
          [] (RawZip& z) { z.put (z.endRecord + RawZip::offset, 70, 4); },
          "The archive's end record places its directory at byte 70, but its zip64 end record at byte 108" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RawZip zip (c.many ? manyEntries() : std::vector<std::pair<juce::String, juce::String>> { { "a.txt", "a" }, { "b.txt", "b" }, { "c.txt", "c" } },
                    c.zip64);
        c.change (zip);

        // The stream reads the block without copying it, so the change has to be made first and
        // zip has to outlive the stream.
        juce::MemoryInputStream in (zip.bytes, false);
        EXPECT_EQ (ArchiveExtractor::extract (in, target, false), c.error);

        if (c.error.isNotEmpty())
        {
            // The records are compared before the first entry is placed, so an error here can't
            // leave part of the archive behind.
            EXPECT_EQ (testing_support::listTree (target), juce::StringArray()) << "an archive refused leaves nothing";
        }
        else if (c.many)
        {
            // Two names from 70,000 entries: the repeated one is placed once, and last.txt shows
            // that the entries past the wrapped count of 4,464 were reached.
            EXPECT_EQ (testing_support::listTree (target), juce::StringArray ({ "last.txt", "same.txt" }));
            EXPECT_EQ (target.getChildFile ("last.txt").loadFileAsString(), "last");
        }
        else
        {
            EXPECT_EQ (testing_support::listTree (target), juce::StringArray ({ "a.txt", "b.txt", "c.txt" }));
        }

        // Files kept from one case would be skipped in the next, as overwriting is off, and would
        // show up in its list.
        ASSERT_TRUE (FileOperations::deleteWithoutFollowing (target) && target.createDirectory());
    }

    expectOutsideUntouched();
}
