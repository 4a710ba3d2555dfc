/*
 * Exercises NamedStores, which keeps small key and value stores as JSON files in one folder,
 * against real files in a temporary folder. The tests write and read through its methods and then
 * compare the bytes on disk, the log lines and the messages meant for the user. They pin the exact
 * UTF-16 output, the treatment of broken and unreadable files, replacement that holds up under
 * threads and killed writers, the rule for folder settings, and how much parsing a call may do. A
 * broken text is moved aside and replaced, but a file that cannot be read is left alone. The log
 * is filled through a callback under a mutex, because some tests call the stores from several
 * threads.
 */
#include <gtest/gtest.h>

#include "app/NamedStores.h"
#include "platform/FileOperations.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace
{
    // The bytes a store file must hold for an ASCII JSON text: the UTF-16
    // little-endian byte-order mark, then each character as two bytes.
    juce::MemoryBlock utf16File (const std::string& ascii)
    {
        juce::MemoryBlock bytes ("\xff\xfe", 2);

        for (auto c : ascii)
        {
            // Low byte first, and for ASCII the high byte is 0: 'A' becomes 41 00.
            const char pair[2] = { c, 0 };
            bytes.append (pair, 2);
        }

        return bytes;
    }

    // The same for any text, written the way other programs write UTF-16:
    // a character beyond U+FFFF as its two code units, not escaped.
    juce::MemoryBlock utf16File (const std::u16string& text)
    {
        juce::MemoryBlock bytes ("\xff\xfe", 2);

        for (auto unit : text)
        {
            // The unit is split by hand, low byte first, so the result does not depend on the
            // machine's byte order: D83C becomes 3C D8.
            const char pair[2] = { (char) (unit & 0xff), (char) (unit >> 8) };
            bytes.append (pair, 2);
        }

        return bytes;
    }

    // A file that does not exist yields an empty block, so a comparison with expected bytes fails
    // instead of crashing.
    juce::MemoryBlock readBytes (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Each test gets a new folder and a new log. The stores object comes last among the members
    // because its callbacks use the ones above it.
    class NamedStoresTest : public testing::Test
    {
    protected:
        // Builds the path independently of NamedStores::getStoreFile, so the tests also fix where
        // a store lies and what it is called.
        juce::File storeFile (const juce::String& store) const     { return folder.getChildFile (store + ".json"); }

        // Returns a copy made under the lock, so the caller can look through it while other
        // threads go on logging.
        juce::StringArray getLog() const
        {
            std::lock_guard<std::mutex> guard (logLock);
            return logLines;
        }

        // Finds the copies that broken files are moved to. They lie beside the store and start
        // with its file name, so one store's copies are not mixed up with another's.
        juce::Array<juce::File> asideFiles (const juce::String& store) const
        {
            return folder.getFolder().findChildFiles (juce::File::findFiles, false, store + ".json.broken-*");
        }

        testing_support::TemporaryFolder folder;
        // Mutable because getLog is const and still has to lock it.
        mutable std::mutex logLock;
        juce::StringArray logLines;

        // The folder is given as a function and not as a path. The log callback takes the lock,
        // since it runs on whichever thread calls the store.
        NamedStores stores { [this] { return folder.getFolder(); },
                             [this] (const juce::String& line) { std::lock_guard<std::mutex> guard (logLock); logLines.add (line); } };
    };

    TEST_F (NamedStoresTest, WritesUtf16WithByteOrderMarkCrLfAndTheFrameworksJsonLayout)
    {
        ASSERT_TRUE (stores.setValue ("global_var", "name", "first"));
        ASSERT_TRUE (stores.setValue ("global_var", "city", juce::String (juce::CharPointer_UTF8 ("K\xc3\xb6ln \xf0\x9f\x8e\xb5"))));
        ASSERT_TRUE (stores.setValue ("global_var", "name", "x\"y\\z\t"));     // an existing key keeps its place

        // The layout is two spaces, CRLF and entries in the order of first writing. Characters
        // outside ASCII are escaped, U+00F6 as one unit and U+1F3B5 as the pair d83c dfb5, so the
        // file's characters are ASCII and the ASCII helper can build the bytes.
        const auto expected = utf16File ("{\r\n"
                                         "  \"name\": \"x\\\"y\\\\z\\t\",\r\n"
                                         "  \"city\": \"K\\u00f6ln \\ud83c\\udfb5\"\r\n"
                                         "}");
        EXPECT_EQ (readBytes (storeFile ("global_var")), expected);
        EXPECT_TRUE (getLog().isEmpty());
    }

    TEST_F (NamedStoresTest, AWriteLeavesNoTemporaryFileBehind)
    {
        ASSERT_TRUE (stores.setValue ("spices", "chef-pub", "key"));

        const auto all = folder.getFolder().findChildFiles (juce::File::findFiles, false);   // hidden ones too

        // One file and no other: a leftover from the replacement would raise the count even if it
        // were hidden.
        ASSERT_EQ (all.size(), 1);
        EXPECT_EQ (all[0].getFileName(), "spices.json");
    }

    TEST_F (NamedStoresTest, ARewriteKeepsTheFilesPermissionBits)
    {
        // A user who made a store private keeps it private through every write.
        for (const mode_t mode : { (mode_t) 0600, (mode_t) 0640 })
        {
            ASSERT_TRUE (stores.setValue ("spices", "chef-pub", "key"));
            const auto path = storeFile ("spices").getFullPathName();
            // Sets the bits explicitly, so the test does not depend on the umask under which the
            // file was created.
            ASSERT_EQ (::chmod (path.toRawUTF8(), mode), 0);

            // Both kinds of change are tried, a new value and a removal, as each of them rewrites
            // the file.
            ASSERT_TRUE (stores.setValue ("spices", "other-pub", "key2"));
            ASSERT_TRUE (stores.removeValue ("spices", "chef-pub"));

            struct stat info {};
            ASSERT_EQ (::stat (path.toRawUTF8(), &info), 0);
            // The mask drops the file type, which st_mode holds as well, and leaves the permission
            // and special bits.
            EXPECT_EQ (info.st_mode & 07777, mode);
        }
    }

    TEST_F (NamedStoresTest, NonAsciiPathsComeBackUnchanged)
    {
        const char* const paths[] =
        {
            "/home/j\xc3\xbcrgen/M\xc3\xbcsik",                       // two-byte characters
            "/data/\xe9\x9f\xb3\xe6\xa5\xbd",                         // three-byte characters
            "/media/\xf0\x9f\x8e\xb5 songs/\xf0\x9f\x8e\xb5",          // beyond U+FFFF: written as escaped pairs
            "/odd/\\ud83c\\udfb5 is text, \"quoted\" \\ tab\t",      // backslash-u as plain characters
        };

        // Each path serves as key and as value, because names and texts both have to come through
        // the escaping unchanged.
        for (auto* utf8 : paths)
        {
            // The bytes must be declared as UTF-8; a juce::String made from a plain char pointer
            // expects ASCII.
            const auto path = juce::String (juce::CharPointer_UTF8 (utf8));
            ASSERT_TRUE (stores.setValue ("allowed_folders", path, path));

            juce::String out;
            ASSERT_TRUE (stores.getValue ("allowed_folders", path, out));
            EXPECT_EQ (out, path);
        }

        juce::NamedValueSet entries;
        ASSERT_TRUE (stores.getEntries ("allowed_folders", entries));
        // Entries keep the order in which they were set, so index 2 is the third path, the one
        // with characters beyond U+FFFF.
        EXPECT_EQ (entries.getName (2).toString(), juce::String (juce::CharPointer_UTF8 (paths[2]))) << "names too";
    }

    TEST_F (NamedStoresTest, CharactersBeyondTheBasicPlaneInAUtf16FileSurviveAWrite)
    {
        // "\U0001F3B5" is the pair D83C DFB5 in the file. Read as two characters
        // of their own, it was written back as an escaped pair that reads as one
        // character: the entry's name and text changed on the first write.
        const auto song = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"));
        // The first entry holds U+1F3B5 as two raw units in name and text. In the second the JSON
        // name is an escaped backslash followed by "ud83c", which reads as six plain characters,
        // and its text ends in a pair that really is escaped.
        const auto bytes = utf16File (u"{\r\n  \"/media/\U0001F3B5\": \"\U0001F3B5 songs\",\r\n"
                                             u"  \"\\\\ud83c\": \"\\\\u\\ud83c\\udfb5\"\r\n}");
        ASSERT_TRUE (storeFile ("global_var").replaceWithData (bytes.getData(), bytes.getSize()));

        // The second entry: an escaped backslash before "u" starts no escape.
        const juce::String plainName ("\\ud83c"), plainText ("\\u" + song);

        // The first round reads the bytes made above, the second reads what the store itself wrote
        // at the end of the first, so a change caused by writing shows up there.
        for (int write = 0; write < 2; ++write)
        {
            juce::NamedValueSet entries;
            ASSERT_TRUE (stores.getEntries ("global_var", entries));
            // The second round also finds "other", added by the write that closes the first. It
            // comes last, so the indexes 0 and 1 still mean the same entries.
            ASSERT_EQ (entries.size(), write == 0 ? 2 : 3);
            EXPECT_EQ (entries.getName (0).toString(), "/media/" + song) << "after " << write << " writes";
            EXPECT_EQ (entries.getValueAt (0).toString(), song + " songs") << "after " << write << " writes";
            EXPECT_EQ (entries.getName (1).toString(), plainName);
            EXPECT_EQ (entries.getValueAt (1).toString(), plainText);

            juce::String out;
            ASSERT_TRUE (stores.getValue ("global_var", "/media/" + song, out));
            EXPECT_EQ (out, song + " songs");

            ASSERT_TRUE (stores.setValue ("global_var", "other", "entry"));
        }

        EXPECT_TRUE (getLog().isEmpty());
    }

    // A null content means that no file exists. "broken" says whether a write has to move the file
    // aside first, and "logged" is the reason a read must give, or null where the file counts as
    // an empty store.
    struct UnreadableCase { const char* name; const char* content; bool broken; const char* logged; };

    // Deep enough to overflow the JSON parser's recursion.
    const std::string nestedTooDeeply = std::string (100'000, '[') + std::string (100'000, ']');

    // Must stay below nestedTooDeeply: objects at namespace scope are initialized in the order of
    // their definition within a file, and this table keeps a pointer into that string. Empty and
    // blank files are not broken, they are stores without entries, although reads return false for
    // them.
    const UnreadableCase unreadableCases[] =
    {
        { "missing",       nullptr,          false, nullptr },
        { "empty",         "",               false, nullptr },
        { "blanks",        " \r\n ",         false, nullptr },
        { "array",         "[]",             true,  "holds an array, not an object" },
        { "number",        "42",             true,  "does not parse as a JSON object" },
        { "text",          "\"text\"",       true,  "does not parse as a JSON object" },
        { "null",          "null",           true,  "does not parse as a JSON object" },
        { "syntax error",  "{ \"a\": \"b\"",  true,  "does not parse as a JSON object" },
        { "nested too deeply", nestedTooDeeply.c_str(), true, "does not parse as a JSON object" },
    };

    TEST_F (NamedStoresTest, AStoreWithoutAnObjectLeavesOutParametersUnchanged)
    {
        for (const auto& c : unreadableCases)
        {
            SCOPED_TRACE (c.name);
            storeFile ("global_var").deleteFile();

            if (c.content != nullptr)
                storeFile ("global_var").replaceWithText (c.content);

            juce::String value ("unchanged");
            juce::NamedValueSet entries;
            // One entry is put in beforehand, so that a failed read which clears or replaces the
            // set is noticed.
            entries.set ("kept", 1);

            // Two reads of the same content by the same object; together they may log one line.
            EXPECT_FALSE (stores.getValue ("global_var", "a", value));
            EXPECT_FALSE (stores.getEntries ("global_var", entries));
            EXPECT_EQ (value, "unchanged");
            ASSERT_EQ (entries.size(), 1);
            EXPECT_EQ (entries.getName (0).toString(), "kept");

            // What the file holds is logged once for both reads, with the file's name.
            const auto log = getLog();
            logLines.clear();

            if (c.logged == nullptr)
            {
                EXPECT_TRUE (log.isEmpty()) << log.joinIntoString ("\n");
                continue;
            }

            // Must hold before log[0] is looked at below.
            ASSERT_EQ (log.size(), 1) << log.joinIntoString ("\n");
            EXPECT_TRUE (log[0].contains ("global_var.json")) << log[0];
            EXPECT_TRUE (log[0].contains (c.logged)) << log[0];
        }
    }

    TEST_F (NamedStoresTest, ReadsAnObjectInFileOrderAndAnAbsentKeyAsEmpty)
    {
        // Written as UTF-16 with a byte order mark and CRLF, the form the store writes itself, but
        // with values that are not texts.
        storeFile ("allowed_apps").replaceWithText ("{ \"zeta\": \"/bin/z\", \"alpha\": 7, \"mid\": true }", true, true, "\r\n");

        juce::NamedValueSet entries;
        ASSERT_TRUE (stores.getEntries ("allowed_apps", entries));
        ASSERT_EQ (entries.size(), 3);
        EXPECT_EQ (entries.getName (0).toString(), "zeta");
        EXPECT_EQ (entries.getName (1).toString(), "alpha");
        EXPECT_EQ (entries.getName (2).toString(), "mid");

        juce::String value ("unchanged");
        ASSERT_TRUE (stores.getValue ("allowed_apps", "alpha", value));
        EXPECT_EQ (value, "7");                        // any JSON value reads as text
        // The call succeeds because the file was read; that the key is absent shows only in the
        // empty value. "unchanged" would mean that no object was read.
        ASSERT_TRUE (stores.getValue ("allowed_apps", "Alpha", value));
        EXPECT_EQ (value, "") << "keys are case-sensitive; an absent one reads as empty";

        EXPECT_TRUE (stores.readParsed ("allowed_apps").isObject());
    }

    // An array is handed out here although getEntries refuses it. A store with no file and one
    // with broken text both give void, so a caller cannot tell these two apart by the result.
    TEST_F (NamedStoresTest, ReadParsedHandsOutWhateverTheFileHolds)
    {
        EXPECT_TRUE (stores.readParsed ("allowed_apps").isVoid());

        storeFile ("allowed_apps").replaceWithText ("[1, 2]");
        EXPECT_TRUE (stores.readParsed ("allowed_apps").isArray());

        storeFile ("allowed_apps").replaceWithText ("{ broken");
        EXPECT_TRUE (stores.readParsed ("allowed_apps").isVoid());
    }

    TEST_F (NamedStoresTest, ABrokenFileIsKeptAsideAndLoggedBeforeItIsReplaced)
    {
        // The copies pile up over the rounds, since the folder stays the same, so the expected
        // number grows by one with each broken case.
        int expectedAside = 0;

        for (const auto& c : unreadableCases)
        {
            if (! c.broken)
                continue;

            SCOPED_TRACE (c.name);
            // Overwrites the valid store that the previous round left, so each round begins with a
            // broken file.
            storeFile ("spices").replaceWithText (c.content);

            // The write succeeds in spite of the broken file, and the new store holds just this
            // entry; nothing is taken over from the broken text.
            ASSERT_TRUE (stores.setValue ("spices", "chef-pub", "key"));

            juce::NamedValueSet entries;
            ASSERT_TRUE (stores.getEntries ("spices", entries));
            EXPECT_EQ (entries.size(), 1);
            EXPECT_EQ (entries["chef-pub"].toString(), "key");

            // Two breaks within one second get names of their own.
            const auto aside = asideFiles ("spices");
            ASSERT_EQ (aside.size(), ++expectedAside);

            bool found = false;

            // Looks through all the copies, because the order of the listing does not say which is
            // the newest.
            for (auto& file : aside)
                found = found || file.loadFileAsString() == c.content;

            EXPECT_TRUE (found) << "the broken text is kept whole";
            EXPECT_TRUE (getLog().joinIntoString ("\n").contains ("kept aside"));
        }
    }

    TEST_F (NamedStoresTest, AMissingOrEmptyFileIsSimplyWritten)
    {
        storeFile ("global_var").create();

        // Only a byte order mark is empty too (and is read without a byte
        // past it: the sanitizer build shows it).
        const unsigned char byteOrderMark[] = { 0xef, 0xbb, 0xbf };
        // The mark is given as bytes with their size, so the file is exactly three bytes long and
        // holds no text.
        ASSERT_TRUE (storeFile ("spices").replaceWithData (byteOrderMark, sizeof (byteOrderMark)));

        // Covers three starting points: a file of no bytes, no file at all, and a file with just a
        // byte order mark.
        ASSERT_TRUE (stores.setValue ("global_var", "a", "1"));
        ASSERT_TRUE (stores.setValue ("allowed_apps", "tool", "/usr/bin/tool"));
        ASSERT_TRUE (stores.setValue ("spices", "publisher", "AQAB:key"));

        EXPECT_TRUE (asideFiles ("global_var").isEmpty());
        EXPECT_TRUE (asideFiles ("spices").isEmpty());
        EXPECT_TRUE (getLog().isEmpty());

        const auto bytes = readBytes (storeFile ("allowed_apps"));
        ASSERT_GE (bytes.getSize(), 2u);
        // Without the cast a signed char would make 0xff into -1 and the comparison would fail.
        EXPECT_EQ ((juce::uint8) bytes[0], 0xff);
        EXPECT_EQ ((juce::uint8) bytes[1], 0xfe);
    }

    TEST_F (NamedStoresTest, OnlyTheFourKnownStoresAreAccepted)
    {
        for (auto* name : { "allowed_folders", "allowed_apps", "global_var", "spices" })
            EXPECT_TRUE (NamedStores::isKnownStore (name)) << name;

        // The names differ from known ones by case, by a trailing blank or by path parts, or are
        // simply other words. A known name has to match exactly, so a name cannot lead out of the
        // folder.
        for (auto* name : { "", "Spices", "spices ", "other", "../spices", "spices/../global_var", "/tmp/spices", "settings" })
        {
            SCOPED_TRACE (name);
            juce::String value ("unchanged");
            juce::NamedValueSet entries;

            EXPECT_FALSE (NamedStores::isKnownStore (name));
            EXPECT_EQ (stores.getStoreFile (name), juce::File());
            EXPECT_FALSE (stores.setValue (name, "k", "v"));
            EXPECT_FALSE (stores.removeValue (name, "k"));
            EXPECT_FALSE (stores.ensureDefault (name, "k", "v"));
            EXPECT_FALSE (stores.getValue (name, "k", value));
            EXPECT_FALSE (stores.getEntries (name, entries));
            EXPECT_TRUE (stores.readParsed (name).isVoid());
            EXPECT_EQ (value, "unchanged");
        }

        EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // Eight names with three writing calls each. The reading calls refuse these names too, but
        // without a log line.
        EXPECT_EQ (getLog().size(), 8 * 3) << "every refused write is logged";
    }

    TEST_F (NamedStoresTest, RemovingKeepsTheOtherEntriesInOrderAndAnAbsentKeyStillWrites)
    {
        for (auto* key : { "a", "b", "c" })
            ASSERT_TRUE (stores.setValue ("global_var", key, juce::String (key).toUpperCase()));

        // Removes the middle entry, so that a change in the order of its neighbours would be
        // visible.
        ASSERT_TRUE (stores.removeValue ("global_var", "b"));

        juce::NamedValueSet entries;
        ASSERT_TRUE (stores.getEntries ("global_var", entries));
        ASSERT_EQ (entries.size(), 2);
        EXPECT_EQ (entries.getName (0).toString(), "a");
        EXPECT_EQ (entries.getName (1).toString(), "c");

        // An absent key changes nothing, but the file is written all the same.
        storeFile ("global_var").setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
        ASSERT_TRUE (stores.removeValue ("global_var", "missing"));
        // The file was dated back to 2001 just before, so a later year proves that it was written
        // although its content stayed the same. No waiting for the clock is needed.
        EXPECT_GT (storeFile ("global_var").getLastModificationTime().getYear(), 2001);
        EXPECT_EQ (readBytes (storeFile ("global_var")), utf16File ("{\r\n  \"a\": \"A\",\r\n  \"c\": \"C\"\r\n}"));
    }

    TEST_F (NamedStoresTest, EnsureDefaultFillsOnlyMissingOrEmptyEntries)
    {
        // An empty entry, as a file may hold it: no folder setting is written empty.
        ASSERT_TRUE (storeFile ("allowed_folders").replaceWithText ("{\"home\": \"/my/docs\", \"temp\": \"\"}"));

        // Returns true here as well, although "home" has a value and stays as it is: the result
        // says that an entry is in place, not that something was written.
        EXPECT_TRUE (stores.ensureDefault ("allowed_folders", "home", "/default/docs"));
        EXPECT_TRUE (stores.ensureDefault ("allowed_folders", "temp", "/default/temp"));
        EXPECT_TRUE (stores.ensureDefault ("allowed_folders", "bin", "/default/bin"));

        juce::NamedValueSet entries;
        ASSERT_TRUE (stores.getEntries ("allowed_folders", entries));
        EXPECT_EQ (entries["home"].toString(), "/my/docs");
        EXPECT_EQ (entries["temp"].toString(), "/default/temp");
        EXPECT_EQ (entries["bin"].toString(), "/default/bin");
    }

    TEST_F (NamedStoresTest, TwoThreadsChangingOneStoreLoseNoChange)
    {
        // Each thread writes 100 keys of its own prefix, so the keys do not collide. A lost
        // update, where one thread writes back a state it read before the other's change, would
        // leave fewer than 201 entries.
        constexpr int perThread = 100;
        // Atomic counters, because the threads raise them while running; the checks come after the
        // joins.
        std::atomic<int> failures { 0 }, readsWithoutObject { 0 };
        std::atomic<bool> writing { true };

        auto writer = [&] (const char* prefix)
        {
            for (int i = 0; i < perThread; ++i)
                if (! stores.setValue ("global_var", prefix + juce::String (i), juce::String (i)))
                    ++failures;
        };

        // Gives the reader an object to find from its first look. Without a file getEntries
        // returns false, which would be counted as a failure.
        ASSERT_TRUE (stores.setValue ("global_var", "start", "1"));

        // A reader alongside sees the old or the new file, never a torn one.
        std::thread reader ([&]
        {
            while (writing)
            {
                // A new set for each look, so an entry from an earlier read cannot hide a failed
                // one.
                juce::NamedValueSet entries;

                if (! stores.getEntries ("global_var", entries))
                    ++readsWithoutObject;
            }
        });

        std::thread first (writer, "first-"), second (writer, "second-");
        first.join();
        second.join();
        // Set after both writers have finished, so the reader runs alongside them for their whole
        // time; its join has to come after this, or it would wait for ever.
        writing = false;
        reader.join();

        juce::NamedValueSet entries;
        ASSERT_TRUE (stores.getEntries ("global_var", entries));
        EXPECT_EQ (failures.load(), 0);
        EXPECT_EQ (readsWithoutObject.load(), 0);
        EXPECT_EQ (entries.size(), 1 + 2 * perThread);

        for (int i = 0; i < perThread; ++i)
        {
            EXPECT_TRUE (entries.contains ("first-" + juce::String (i)));
            EXPECT_TRUE (entries.contains ("second-" + juce::String (i)));
        }
    }

    TEST_F (NamedStoresTest, AFailedWriteIsLoggedAndReplacesNothing)
    {
        ASSERT_TRUE (stores.setValue ("spices", "chef-pub", "old"));
        const auto before = readBytes (storeFile ("spices"));

        // A file size limit makes the write fail part-way, as a full disk does.
        rlimit saved {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
        // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error that the store can handle.
        auto* savedHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered, so the old one can be restored. The new value has 600
        // characters, more than 1200 bytes in the file and well past the 200 allowed here, while
        // the first store fits.
        limited.rlim_cur = 200;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);

        // The result is kept and checked after the limit has been lifted; an assertion ending the
        // test in between would leave the limit in force for the tests that follow.
        const auto written = stores.setValue ("spices", "chef-pub", juce::String::repeatedString ("new", 200));

        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, savedHandler);

        EXPECT_FALSE (written);
        EXPECT_EQ (readBytes (storeFile ("spices")), before);
        EXPECT_EQ (folder.getFolder().findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file left";
        // One line, although the write failed part-way and had its temporary file to clear up.
        ASSERT_EQ (getLog().size(), 1);
        EXPECT_TRUE (getLog()[0].contains ("could not write")) << getLog()[0];
        EXPECT_TRUE (getLog()[0].contains ("spices.json")) << getLog()[0];
    }

    TEST_F (NamedStoresTest, AWriteIntoAFolderThatCannotExistIsLogged)
    {
        const auto notAFolder = folder.getChildFile ("plain file");
        notAFolder.replaceWithText ("x");

        std::mutex lock;
        juce::StringArray lines;
        // The folder is asked for below a plain file, so it cannot be created whatever rights the
        // user has.
        NamedStores unwritable ([&] { return notAFolder.getChildFile ("data"); },
                                [&] (const juce::String& line) { std::lock_guard<std::mutex> guard (lock); lines.add (line); });

        EXPECT_FALSE (unwritable.setValue ("global_var", "a", "1"));
        ASSERT_EQ (lines.size(), 1);
        EXPECT_TRUE (lines[0].contains ("could not write"));
        // The plain file in the way must not be removed or replaced to make room for the folder.
        EXPECT_EQ (notAFolder.loadFileAsString(), "x");
    }

    TEST_F (NamedStoresTest, AFileThatCannotBeReadIsKeptWhole)
    {
        // Root reads a file of mode 000, so the test closes the file through
        // the opener seam, as the system would for a user without the right.
        const auto before = utf16File (std::string ("{\"recipes\": \"/home/u/recipes\", \"music\": \"/home/u/music\"}"));
        storeFile ("allowed_folders").replaceWithData (before.getData(), before.getSize());

        // Switched off near the end, to let the same object open the file again.
        std::atomic<bool> closed { true };
        juce::StringArray told;
        // The third callback receives what the user is told, the fourth opens a store file for
        // reading and returns null when it cannot.
        NamedStores guarded ([this] { return folder.getFolder(); },
                             [this] (const juce::String& line) { std::lock_guard<std::mutex> guard (logLock); logLines.add (line); },
                             [&] (const juce::String& message) { told.add (message); },
                             [&] (const juce::File& file) -> std::unique_ptr<juce::InputStream>
                             {
                                 // Refuses one file by name and opens the others, so the test can
                                 // show that a second store goes on working.
                                 if (closed && file.getFileName() == "allowed_folders.json")
                                     return nullptr;

                                 return std::make_unique<juce::FileInputStream> (file);
                             });

        juce::NamedValueSet entries;
        // The three writes have to fail as well. A write starts from what the file holds, and
        // taking an unreadable file for an empty one would replace two folder entries with one.
        EXPECT_FALSE (guarded.getEntries ("allowed_folders", entries));
        EXPECT_FALSE (guarded.ensureDefault ("allowed_folders", "home", "/home/u"));
        EXPECT_FALSE (guarded.setValue ("allowed_folders", "temp", "/var/tmp/work"));
        EXPECT_FALSE (guarded.removeValue ("allowed_folders", "music"));

        EXPECT_EQ (readBytes (storeFile ("allowed_folders")), before);
        EXPECT_EQ (folder.getFolder().findChildFiles (juce::File::findFiles, false).size(), 1) << "nothing set aside or left behind";

        // Four failed calls give one log line and one message, so a file that stays unreadable
        // does not fill the log.
        ASSERT_EQ (getLog().size(), 1) << getLog().joinIntoString ("\n");
        EXPECT_TRUE (getLog()[0].contains ("allowed_folders.json") && getLog()[0].contains ("could not be read")) << getLog()[0];
        ASSERT_EQ (told.size(), 1);
        EXPECT_TRUE (told[0].contains ("allowed_folders.json"));

        // Another store is not affected, and the file works again once it opens.
        EXPECT_TRUE (guarded.setValue ("global_var", "a", "1"));
        closed = false;
        // Succeeds on the same object, so the earlier failures are not held against the file once
        // it opens.
        EXPECT_TRUE (guarded.setValue ("allowed_folders", "temp", "/var/tmp/work"));
        ASSERT_TRUE (guarded.getEntries ("allowed_folders", entries));
        // The two entries from the original file and "temp" added to them.
        EXPECT_EQ (entries.size(), 3);
        EXPECT_EQ (entries["recipes"].toString(), "/home/u/recipes");
    }

    TEST_F (NamedStoresTest, AMissingFileIsNoUnreadableOne)
    {
        // The default opener: a missing file is an empty store, written without a word to the user.
        juce::StringArray told;
        // Takes no log callback and leaves out the opener, so the default one is used; messages to
        // the user are still collected.
        NamedStores plain ([this] { return folder.getFolder(); }, {}, [&] (const juce::String& message) { told.add (message); });

        EXPECT_TRUE (plain.setValue ("spices", "chef-pub", "key"));
        EXPECT_TRUE (told.isEmpty());
        EXPECT_TRUE (storeFile ("spices").existsAsFile());
    }
}

namespace
{
    // A FIFO would hold the reader in open() for ever, a device would never
    // end: each is reported as unreadable and kept, as a file too large to
    // be a store is.
    TEST_F (NamedStoresTest, AStoreThatIsNoPlainFileOrTooLargeIsReportedAndKept)
    {
        const auto file = storeFile ("global_var");
        const auto path = file.getFullPathName();

        // "plant" puts the odd object at the store's path, and "reason" is the text expected in
        // both the log and the message. An assertion that fails inside "plant" leaves that
        // function, not the test.
        struct Case
        {
            const char* name;
            std::function<void()> plant;
            juce::String reason;
        };

        const Case cases[] {
            { "a FIFO",             [&] { ASSERT_EQ (::mkfifo (path.toRawUTF8(), 0600), 0); },               "is not a regular file" },
            { "a link to a device", [&] { ASSERT_EQ (::symlink ("/dev/zero", path.toRawUTF8()), 0); },       "is not a regular file" },
            { "a folder",           [&] { ASSERT_TRUE (file.createDirectory().wasOk()); },                   "is not a regular file" },
            { "valid JSON beyond the size cap", [&]
              {
                  // The text between the quotes alone has as many bytes as the cap, and the JSON
                  // around it adds eleven more. The content is valid, so its size is the sole
                  // ground for refusing it.
                  const auto text = "{\"big\": \"" + std::string (NamedStores::maxStoreFileBytes, 'x') + "\"}";
                  ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
              }, "is larger than " + juce::String ((juce::int64) NamedStores::maxStoreFileBytes) + " bytes" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Removes what the previous round planted. For the link to the device this has to take
            // away the link itself and leave its target alone. In the first round there is nothing
            // to remove, and that must count as success.
            ASSERT_TRUE (FileOperations::deleteWithoutFollowing (file));
            c.plant();

            struct stat before {};
            // lstat describes the object at the path itself, so for a link it is the link that is
            // compared before and after, not the device.
            ASSERT_EQ (::lstat (path.toRawUTF8(), &before), 0);

            juce::StringArray told, logged;
            // A new object for each case, with lists of its own, so "one log line" refers to this
            // case alone.
            NamedStores fresh ([this] { return folder.getFolder(); }, [&] (const juce::String& line) { logged.add (line); },
                               [&] (const juce::String& message) { told.add (message); });

            juce::NamedValueSet entries;
            juce::String value ("unchanged");
            EXPECT_FALSE (fresh.getEntries ("global_var", entries));
            EXPECT_FALSE (fresh.getValue ("global_var", "big", value));
            EXPECT_EQ (value, "unchanged");
            EXPECT_FALSE (fresh.setValue ("global_var", "a", "1"));

            struct stat after {};
            ASSERT_EQ (::lstat (path.toRawUTF8(), &after), 0);
            EXPECT_EQ (after.st_mode, before.st_mode);
            // The same inode together with the same mode and size means the object was not
            // replaced by a new file at this path.
            EXPECT_EQ (after.st_ino, before.st_ino);
            EXPECT_EQ (after.st_size, before.st_size);

            // Two reads and a write were refused, yet the reason is logged once and told once.
            ASSERT_EQ (logged.size(), 1) << logged.joinIntoString ("\n");
            EXPECT_EQ (logged[0], "store file " + path + " " + c.reason + "; could not be read; kept as it is, nothing written to it");
            ASSERT_EQ (told.size(), 1);
            EXPECT_TRUE (told[0].contains (path + " " + c.reason)) << told[0];
        }
    }

    TEST_F (NamedStoresTest, AStoreThatWouldPassTheSizeCapIsNotWritten)
    {
        ASSERT_TRUE (stores.setValue ("global_var", "small", "1"));
        const auto before = readBytes (storeFile ("global_var"));

        // Two bytes a character: half the cap in characters is past it.
        EXPECT_FALSE (stores.setValue ("global_var", "big", juce::String::repeatedString ("x", (int) NamedStores::maxStoreFileBytes / 2)));
        // The size is judged before the old file is replaced, so the store with "small" is still
        // there byte for byte.
        EXPECT_EQ (readBytes (storeFile ("global_var")), before);
        ASSERT_EQ (getLog().size(), 1);
        EXPECT_TRUE (getLog()[0].contains ("would be larger than")) << getLog()[0];
    }

    // The program makes the folders its settings name, extracts into them and
    // moves recipes out of them: none may name a store file, the recipes, the
    // data folder or a folder above it, however it was written.
    TEST_F (NamedStoresTest, FolderSettingsKeepTheFolderRuleWhoeverWroteThem)
    {
        // The stores' folder plays the data folder here, so the paths below are judged in relation
        // to it.
        const auto data = folder.getFolder();
        testing_support::TemporaryFolder outside;
        ASSERT_TRUE (data.getChildFile ("recipes").createDirectory().wasOk());
        ASSERT_TRUE (data.getChildFile ("output").createDirectory().wasOk());
        ASSERT_TRUE (data.getChildFile ("cmd_hashes.table").replaceWithText ("f:1:2,/usr/bin/tool\r\n"));
        // A link from outside into the recipes. Compared as text, a path through it has nothing to
        // do with the data folder, so the rule has to look at where it leads.
        ASSERT_EQ (::symlink (data.getChildFile ("recipes").getFullPathName().toRawUTF8(),
                              outside.getChildFile ("to-recipes").getFullPathName().toRawUTF8()), 0);

        // One folder setting and whether it may stand. The same rows are used for writing through
        // the store and for a file edited by hand.
        struct Case
        {
            const char* key;
            juce::String path;
            bool allowed;
        };

        // Gives the full path of something inside the data folder, whether or not it exists.
        const auto in = [&] (const char* name) { return data.getChildFile (name).getFullPathName(); };
        // The key matters as much as the path: the data folder's parent is refused for "temp" and
        // allowed for "home", and the output folder is refused for "temp" but allowed for "music".
        const Case cases[] {
            { "bin",     in ("cmd_hashes.table"),                                      false },
            { "content", in ("allowed_apps.json"),                                     false },
            { "output",  in ("recipes/planted"),                                       false },
            { "temp",    data.getFullPathName(),                                       false },
            { "temp",    data.getParentDirectory().getFullPathName(),                  false },
            { "output",  "~/.config/korvantix.app_data/made-by-recipe",                false },   // "~" is no absolute path
            { "recipes", "~/.config/korvantix.app_data",                               false },
            { "home",    "~",                                                          false },
            { "music",   "relative/folder",                                            false },
            { "music",   "",                                                           false },
            { "temp",    in ("output"),                                                false },   // another key's folder
            { "output",  outside.getChildFile ("to-recipes/sub").getFullPathName(),    false },   // a link into the recipes
            { "recipes", in ("recipes"),                                               true },
            // Only the work folders are followed by the program's own work:
            // "home" and a user's keys only grant access, and the boundary
            // keeps the data folder inside them.
            { "home",    "/",                                                          true },
            { "home",    data.getParentDirectory().getFullPathName(),                  true },
            { "music",   in ("recipes"),                                               true },
            // Inside the data folder a work folder is its own folder or none:
            // one inside it would hand its recipes' folders to others.
            { "output",  in ("output/elsewhere"),                                      false },
            { "content", in ("content/ebu-r128"),                                      false },
            { "music",   in ("output"),                                                true },
            { "recipes", outside.getChildFile ("empty").getFullPathName(),             true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.key) + " = " + c.path);
            // Begins without a file, so that a refused write can be recognised by the file still
            // not being there.
            storeFile ("allowed_folders").deleteFile();
            logLines.clear();

            // Through the store's own write.
            EXPECT_EQ (stores.setValue ("allowed_folders", c.key, c.path), c.allowed);

            if (! c.allowed)
            {
                EXPECT_FALSE (storeFile ("allowed_folders").exists());
                // A refusal is logged once, with the key and the path as they were given, so the
                // entry can be found again.
                ASSERT_EQ (getLog().size(), 1);
                EXPECT_TRUE (getLog()[0].startsWith ("folder setting \"" + juce::String (c.key) + "\" refused: " + c.path + " "))
                    << getLog()[0];
            }

            // Written into the file by hand: read as the key's default folder
            // (or not at all), and the file keeps what it holds.
            juce::DynamicObject::Ptr object (new juce::DynamicObject());
            object->setProperty (c.key, c.path);
            // A second, allowed entry, to show that one bad setting does not spoil the rest of the
            // file.
            object->setProperty ("other", outside.getFolder().getFullPathName());
            ASSERT_TRUE (storeFile ("allowed_folders").replaceWithText (juce::JSON::toString (juce::var (object.get()))));

            // These five keys have a folder of the same name in the data folder to fall back on.
            const auto isWorkKey = juce::StringArray ({ "recipes", "content", "bin", "output", "temp" }).contains (c.key);
            // A refused "output" reads as the data folder's own output folder, a refused "home" as
            // the documents folder, and a refused key of the user's, such as "music", as nothing.
            const auto fallback = isWorkKey ? in (c.key)
                                : juce::String (c.key) == "home" ? juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName()
                                                                 : juce::String();
            const auto expected = c.allowed ? c.path : fallback;

            juce::String value;
            // True even when the setting is refused: the store itself was read, and the refusal
            // shows in the value.
            ASSERT_TRUE (stores.getValue ("allowed_folders", c.key, value));
            EXPECT_EQ (value, expected);

            juce::NamedValueSet entries;
            ASSERT_TRUE (stores.getEntries ("allowed_folders", entries));
            // Where there is no fallback the entry is left out of the set altogether, so "music"
            // with a relative path does not appear as an empty entry.
            EXPECT_EQ (entries.contains (c.key), expected.isNotEmpty());
            EXPECT_EQ (entries[c.key].toString(), expected);
            EXPECT_EQ (entries["other"].toString(), outside.getFolder().getFullPathName());
            // Reading must not correct the file: the key is still in it after both reads.
            EXPECT_TRUE (storeFile ("allowed_folders").loadFileAsString().contains (c.key));
        }

        // Judging the paths must not touch what they name: the table named by "bin" is still a
        // file, and the folder under recipes was not made.
        EXPECT_TRUE (data.getChildFile ("cmd_hashes.table").existsAsFile());
        EXPECT_FALSE (data.getChildFile ("recipes/planted").exists());
    }
}

namespace
{
    // Looks for the file a writer fills before renaming it over the store. Its name starts with a
    // dot, the store's file name and another dot, so the finished store does not match. Just the
    // names are read, since such a file can vanish at any moment.
    bool holdsATemporaryOf (const juce::File& folder, const char* store)
    {
        const auto prefix = "." + juce::String (store) + ".json.";
        bool found = false;

        // A folder that cannot be opened counts as holding no such file.
        if (auto* listing = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (auto* entry = ::readdir (listing))
                found = found || juce::String (entry->d_name).startsWith (prefix);

            ::closedir (listing);
        }

        return found;
    }

    // A store is replaced through a finished file renamed over it, so a writer
    // killed at any moment (before, inside or after its write and rename)
    // leaves the last whole version, never a part or a mix of two.
    TEST_F (NamedStoresTest, AWriterKilledAtAnyMomentLeavesTheLastWholeStore)
    {
        // At two bytes a character each version takes about 400,000 bytes, which gives a kill a
        // chance to fall inside the write.
        constexpr int length = 200000;
        // A version is one letter repeated: number 0 is all 'a', number 1 all 'b', and 26 is 'a'
        // again. A mix of two versions would therefore show as two different letters.
        const auto version = [] (int n) { return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) ('a' + n % 26)), length); };
        ASSERT_TRUE (stores.setValue ("global_var", "v", version (0)));
        const auto data = folder.getFolder();

        // The moments for the kill: without waiting, after some finished writes, once a temporary
        // file is seen, or after finished writes and then a temporary file.
        enum class KillPoint { atOnce, afterWrites, duringATemporary, afterWritesDuringTheNext };
        int written = 0, killedDuringATemporary = 0;

        for (int round = 0; round < 48; ++round)
        {
            SCOPED_TRACE (round);
            // Each of the four moments gets twelve of the 48 rounds. The writes to wait for go 1,
            // 2, 3 and start again, changing every four rounds: round 5 waits for 1 + 5 / 4 % 3 =
            // 2.
            const auto point = (KillPoint) (round % 4);
            const auto writesFirst = 1 + round / 4 % 3;
            // The child reports each finished write as one byte through this pipe, so the parent
            // can count writes without touching the store.
            int done[2];
            ASSERT_EQ (::pipe (done), 0);

            const auto child = ::fork();
            ASSERT_GE (child, 0);

            if (child == 0)
            {
                ::close (done[0]);
                // The child works with a store object of its own and not with the fixture's, whose
                // callback writes to the parent's kind of log and lock.
                NamedStores writer ([data] { return data; }, {});

                // Has no end of its own; the child leaves it by being killed or through _exit.
                // Counting starts at 1, because version 0 is already in the file.
                for (int n = 1;; ++n)
                {
                    const char tick = writer.setValue ("global_var", "v", version (n)) ? 1 : 0;

                    // _exit ends the child at once, without the destructors and exit handlers that
                    // would clean up the parent's temporary folder or report test results a second
                    // time.
                    if (::write (done[1], &tick, 1) != 1 || tick == 0)
                        ::_exit (1);
                }
            }

            ::close (done[1]);

            // Also returns when the child has gone: the parent has closed its own writing end, so
            // read then reports the end of the pipe instead of waiting for ever.
            const auto awaitWrites = [&] (int count)
            {
                for (char tick = 0; count > 0 && ::read (done[0], &tick, 1) == 1 && tick == 1; --count)
                    ++written;
            };

            // Returns without counting when no temporary file was seen; the kill then falls at
            // some other moment, which the test accepts as well.
            const auto awaitATemporary = [&]
            {
                // Bounded in looks, not in time: the writer makes one for each write.
                for (int look = 0; look < 1000000; ++look)
                    if (holdsATemporaryOf (data, "global_var"))
                        return ++killedDuringATemporary, void();
            };

            // Finished writes are awaited before the temporary file, so that the fourth kill point
            // hits a later write and not the first one.
            if (point == KillPoint::afterWrites || point == KillPoint::afterWritesDuringTheNext)
                awaitWrites (writesFirst);

            if (point == KillPoint::duringATemporary || point == KillPoint::afterWritesDuringTheNext)
                awaitATemporary();

            // SIGKILL cannot be caught, so the writer has no chance to finish or clear up.
            ASSERT_EQ (::kill (child, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ (::waitpid (child, &status, 0), child);
            // A child that left through _exit because a write failed would not count as ended by a
            // signal.
            EXPECT_TRUE (WIFSIGNALED (status)) << "the writer failed before it was killed";
            ::close (done[0]);

            // A new object reads the file as the program would after a restart, with nothing
            // remembered from the writer.
            NamedStores reader ([data] { return data; }, {});
            juce::NamedValueSet entries;
            ASSERT_TRUE (reader.getEntries ("global_var", entries));
            ASSERT_EQ (entries.size(), 1);
            const auto value = entries["v"].toString();
            // Which version is found is left open, but it must have its full length; the next
            // check requires one letter throughout.
            ASSERT_EQ (value.length(), length);
            EXPECT_EQ (value, juce::String::repeatedString (value.substring (0, 1), length)) << "one version whole";
            // A reader or a later writer that had met a broken store would have left a copy aside.
            EXPECT_TRUE (asideFiles ("global_var").isEmpty());
        }

        // The kill points were reached: writes finished before some kills,
        // and others fell while a replacement was being written.
        EXPECT_GT (written, 0);
        EXPECT_GT (killedDuringATemporary, 0);
    }
}

namespace
{
    // The store's own bytes for an object, as a write would leave them.
    juce::MemoryBlock storeBytesOf (const juce::DynamicObject::Ptr& object)
    {
        juce::MemoryOutputStream bytes;
        // The framework's own JSON text on several lines with up to 15 decimal places, then stored
        // as UTF-16 with a byte order mark and CRLF. This is the yardstick for the store's own
        // writer.
        bytes.writeText (juce::JSON::toString (juce::var (object.get()), false, 15), true, true, "\r\n");
        return bytes.getMemoryBlock();
    }

    // Near the size cap one parse of a store takes most of a second: a write
    // that parsed the text it was about to write and then the file it had
    // written took three, and a recipe's setGlobalVar twelve seconds. Each
    // call parses the file it works on once, and a write still reads back
    // what it wrote.
    TEST_F (NamedStoresTest, EachCallParsesTheStoreFileOnce)
    {
        // Mixes plain text, characters that need a Unicode escape and ones that need a backslash,
        // so the amounts measured are not those of plain ASCII alone.
        const auto unit = juce::String (juce::CharPointer_UTF8 ("K\xc3\xb6ln \xf0\x9f\x8e\xb5 \"quoted\" \\ tab\t "));
        juce::DynamicObject::Ptr object (new juce::DynamicObject());

        for (int i = 0; i < 200; ++i)
            object->setProperty ("entry" + juce::String (i), juce::String::repeatedString (unit, 200) + juce::String (i));

        const auto bytes = storeBytesOf (object);
        // 200 entries of 200 repetitions of 23 characters make at least 1.8 million bytes, even
        // before the escapes are counted. In a file this large a second parse stands out clearly
        // in the counters.
        ASSERT_GT (bytes.getSize(), (size_t) 1'000'000);
        ASSERT_TRUE (storeFile ("global_var").replaceWithData (bytes.getData(), bytes.getSize()));

        // "writes" says whether the call changes the file, and so whether it has to read the file
        // a second time to check it.
        struct Call { const char* name; bool writes; std::function<bool()> call; };
        juce::String value;
        juce::NamedValueSet entries;
        // The order matters, because the calls share one file: the first ensureDefault adds
        // "other", and the second then finds it set and must write nothing.
        const Call calls[] {
            { "getValue",                          false, [&] { return stores.getValue ("global_var", "entry7", value); } },
            { "getEntries",                        false, [&] { return stores.getEntries ("global_var", entries); } },
            { "readParsed",                        false, [&] { return stores.readParsed ("global_var").isObject(); } },
            { "setValue of an entry",              true,  [&] { return stores.setValue ("global_var", "entry7", unit); } },
            { "setValue of a new entry",           true,  [&] { return stores.setValue ("global_var", "new", unit); } },
            { "removeValue",                       true,  [&] { return stores.removeValue ("global_var", "entry9"); } },
            { "ensureDefault of a missing entry",  true,  [&] { return stores.ensureDefault ("global_var", "other", "1"); } },
            { "ensureDefault of a set entry",      false, [&] { return stores.ensureDefault ("global_var", "other", "2"); } },
        };

        for (const auto& c : calls)
        {
            SCOPED_TRACE (c.name);
            // Measured before the call, since a write changes the size and the parse works on the
            // old content.
            const auto sizeBefore = storeFile ("global_var").getSize();
            const auto before = stores.getWork();
            ASSERT_TRUE (c.call());
            const auto after = stores.getWork();

            EXPECT_EQ (after.parses - before.parses, 1);
            // The counters run on over the object's life, so the differences are compared. The
            // bytes parsed are those of the old file alone, so the text written back is not parsed
            // in full.
            EXPECT_EQ (after.bytesParsed - before.bytesParsed, sizeBefore);
            // A read takes in the file once. A write reads the old file and then the new one, so
            // the two sizes are added, with the new size looked up after the call.
            EXPECT_EQ (after.bytesRead - before.bytesRead, sizeBefore + (c.writes ? storeFile ("global_var").getSize() : 0))
                << "a write reads the file back";
        }

        ASSERT_TRUE (stores.getValue ("global_var", "entry7", value));
        EXPECT_EQ (value, unit);
        ASSERT_TRUE (stores.getEntries ("global_var", entries));
        // The 200 entries at the start, plus "new", minus "entry9", plus "other".
        EXPECT_EQ (entries.size(), 200 + 1 - 1 + 1);
        // An entry that no call named must come through the four writes unchanged.
        EXPECT_EQ (entries["entry8"].toString(), juce::String::repeatedString (unit, 200) + "8");
        EXPECT_TRUE (getLog().isEmpty()) << getLog().joinIntoString ("\n");
    }

    // A store of texts is written without the framework's JSON writer, in
    // one pass; byte for byte what that writer makes, for every kind of
    // character in names and texts.
    TEST_F (NamedStoresTest, ATextStoreIsWrittenAsTheFrameworksWriterWritesIt)
    {
        // Makes a one-character string from a code value, so that values with no ordinary literal,
        // such as single surrogate halves, can be put into a text.
        const auto character = [] (juce::juce_wchar c) { return juce::String::charToString (c); };
        juce::String everyAscii;

        // Starts at 1 because a 0 would end the string. The control characters, the quote and the
        // backslash are all included.
        for (int c = 1; c < 128; ++c)
            everyAscii += character ((juce::juce_wchar) c);

        // The second group sits on the borders where a character's UTF-8 length changes, 7ff to
        // 800 for example, and at the end of the range below U+10000. The third includes the first
        // and the last character that need a pair, U+10000 and U+10FFFF.
        const juce::String texts[] {
            everyAscii,
            {},
            character (0x80) + character (0x7ff) + character (0x800) + character (0xfffd) + character (0xffff),
            juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf")),
            character (0xd800) + "a" + character (0xdfff) + character (0xdbff),     // halves without partners
        };

        for (int i = 0; i < (int) std::size (texts); ++i)
        {
            ASSERT_TRUE (stores.setValue ("global_var", "text " + juce::String (i), texts[i]));
            // The same text goes into a name too. The ending keeps the name from being empty when
            // the text is.
            ASSERT_TRUE (stores.setValue ("global_var", texts[i] + " as a name", juce::String (i)));
        }

        juce::NamedValueSet entries;
        ASSERT_TRUE (stores.getEntries ("global_var", entries));
        ASSERT_EQ (entries.size(), 2 * (int) std::size (texts));
        juce::DynamicObject::Ptr object (new juce::DynamicObject());

        for (int i = 0; i < entries.size(); ++i)
        {
            // Entries come in twos: the even index has the text as its value, the odd one has it
            // in its name. Index 3, for example, belongs to text 1.
            const auto n = i / 2;
            EXPECT_EQ (entries.getName (i).toString(), i % 2 == 0 ? "text " + juce::String (n) : texts[n] + " as a name");
            EXPECT_EQ (entries.getValueAt (i).toString(), i % 2 == 0 ? texts[n] : juce::String (n));
            // The object is filled in the store's order, so that the two outputs can be compared
            // byte for byte.
            object->setProperty (entries.getName (i), entries.getValueAt (i));
        }

        EXPECT_TRUE (readBytes (storeFile ("global_var")) == storeBytesOf (object));

        // Runs over the copy read earlier, so the loop's bounds do not shrink while the store
        // does.
        for (int i = 0; i < entries.size(); ++i)
            ASSERT_TRUE (stores.removeValue ("global_var", entries.getName (i).toString()));

        // Taking out the last entry leaves an empty object in the file; the file is not deleted.
        EXPECT_EQ (readBytes (storeFile ("global_var")), utf16File ("{\r\n}"));
        EXPECT_TRUE (getLog().isEmpty()) << getLog().joinIntoString ("\n");
    }

    // A write checks that the reader will find every entry as it is; only an
    // entry that is not plainly a text costs a parse of its own. What could
    // not be read back as it is stops the write, as before.
    TEST_F (NamedStoresTest, OnlyEntriesThatAreNotPlainTextsAreReadBackOneByOne)
    {
        // "json" is put into the file as it stands, so it can hold forms that the store's own
        // writer would not produce.
        struct Case { const char* name; const char* json; bool writable; };
        // The refused case has the first half of a pair as raw bytes and the second half as an
        // escape. They read as two characters, but side by side in escaped form they would read as
        // one. The same halves in the wrong order form no pair and can be written.
        const Case cases[] {
            { "a number",                      "42",                          true },
            { "a fraction",                    "0.1",                         true },
            { "a large number",                "1e300",                       true },
            { "true",                          "true",                        true },
            { "null",                          "null",                        true },
            { "an array",                      "[1, \"two\", [3, []]]",       true },
            { "an object",                     "{\"a\": {\"b\": \"c\"}}",     true },
            { "a lone surrogate half",         "\"\\ud83c alone\"",           true },
            { "halves the wrong way round",    "\"\\udfb5\\ud83c\"",          true },
            { "a half beside its partner",     "\"\xed\xa0\xbc\\udfb5\"",     false },   // joined when written back
            { "no UTF-8: read as Windows-1252", "\"\xf4\x90\x80\x80\"",       true },
        };

        // Large enough that parsing it twice would break the limit on parsed bytes below.
        const auto big = std::string (500'000, 'b');

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            logLines.clear();
            // The odd value stands between two plain texts, so the entries on both sides of it are
            // checked as well.
            const auto text = "{\"big\": \"" + big + "\", \"odd\": " + c.json + ", \"last\": \"z\"}";
            ASSERT_TRUE (storeFile ("global_var").replaceWithData (text.data(), text.size()));

            juce::NamedValueSet before;
            ASSERT_TRUE (stores.getEntries ("global_var", before));
            const auto work = stores.getWork();
            const auto sizeBefore = storeFile ("global_var").getSize();

            EXPECT_EQ (stores.setValue ("global_var", "added", "1"), c.writable);
            // Allows one parse of the whole file plus 200 bytes for reading the odd entry back. A
            // second parse of the large text would add 500,000.
            EXPECT_LT (stores.getWork().bytesParsed - work.bytesParsed, sizeBefore + 200) << "the big text is parsed once";

            if (! c.writable)
            {
                // A refused write leaves the file exactly as it was planted, still in its original
                // encoding.
                EXPECT_TRUE (readBytes (storeFile ("global_var")) == juce::MemoryBlock (text.data(), text.size()));
                ASSERT_EQ (getLog().size(), 1);
                EXPECT_TRUE (getLog()[0].contains ("would not read back as written")) << getLog()[0];
                continue;
            }

            juce::NamedValueSet after;
            ASSERT_TRUE (stores.getEntries ("global_var", after));
            // The three entries of the file and the one just added.
            ASSERT_EQ (after.size(), 4);

            for (int i = 0; i < before.size(); ++i)
            {
                EXPECT_EQ (after.getName (i), before.getName (i));
                // Compared as JSON text, because two separately parsed objects are not equal as
                // vars even when they hold the same content.
                EXPECT_EQ (juce::JSON::toString (after.getValueAt (i), true), juce::JSON::toString (before.getValueAt (i), true));
                // The kind must be kept along with the content, so that 42 does not come back as
                // the text "42".
                EXPECT_EQ (after.getValueAt (i).isString(), before.getValueAt (i).isString());
            }

            EXPECT_TRUE (getLog().isEmpty()) << getLog().joinIntoString ("\n");
        }

        // What a recipe hands in: a character past U+10FFFF (the interpreter
        // makes one from a char code) has no pair to be written as.
        logLines.clear();
        const auto before = readBytes (storeFile ("global_var"));
        EXPECT_FALSE (stores.setValue ("global_var", "beyond", juce::String::charToString ((juce::juce_wchar) 0x110000)));
        // The file still holds the result of the last case, and the refused write must not have
        // changed a byte of it.
        EXPECT_TRUE (readBytes (storeFile ("global_var")) == before);
        EXPECT_TRUE (getLog().joinIntoString ("\n").contains ("would not read back as written")) << getLog().joinIntoString ("\n");

        // A single half is accepted, in contrast to the character above: followed by "x" it forms
        // no pair, so its escape reads back as the same character.
        EXPECT_TRUE (stores.setValue ("global_var", "half", juce::String::charToString ((juce::juce_wchar) 0xd83c) + "x"));
        juce::String half;
        ASSERT_TRUE (stores.getValue ("global_var", "half", half));
        EXPECT_EQ (half, juce::String::charToString ((juce::juce_wchar) 0xd83c) + "x");
    }
}
