/*
 * Checks how a recipe's header and text are read, from the parsing of a string up to files that
 * must not be opened. Header text runs from "header=" to the first line feed followed by "};", and
 * readRecipeHeader turns it into a JSON object or void. readRecipeHeaderFromFile supplies that
 * text in chunks of 2048 bytes and stops after the one that completes the end marker, or at a
 * limit. RecipeRecord then takes the known keys from the parsed header, while readRecipeFile reads
 * whole files up to a cap. The file tests write real files into a temporary folder, with sizes
 * chosen to put one byte exactly at a chunk's edge.
 */
#include <gtest/gtest.h>

#include "recipes/RecipeFile.h"
#include "support/Deadline.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Decodes the bytes explicitly, because juce::String's constructor from a plain char pointer
    // is meant for ASCII only.
    juce::String utf8 (const std::string& bytes)
    {
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

    // One header text and the title that must be read from it.
    struct HeaderCase
    {
        const char* name;
        std::string text;
        juce::var title;   // void: the header must be void
    };

    TEST (ReadRecipeHeader, FindsTheObjectBetweenHeaderAndTheFirstLineFeedBrace)
    {
        const juce::var a ("A");
        // The opening must be exactly "header=", without blanks and in lower case, and the first
        // "\n};" ends the object even inside a string: there the JSON is cut off in the middle of
        // the title and the result is void. A marker that stands before the header is not skipped
        // either, so the header behind it is not found.
        const HeaderCase cases[] =
        {
            { "plain",                        "header={\"title\":\"A\"\n};\nfunction main() {}\n",            a },
            { "after a comment line",         "// recipe\nheader={\"title\":\"A\"\n};",                     a },
            { "CR LF line ends",              "header={\r\n    \"title\": \"A\"\r\n};\r\nfunction x() {}\r\n", a },
            { "after non-ASCII text",         "// \xc3\xa9\xc3\xa9\xe2\x82\xac\nheader={\"title\":\"\xc3\xa9\"\n};", juce::var (utf8 ("\xc3\xa9")) },
            { "blanks around the equals",     "header = {\"title\":\"A\"\n};",                               {} },
            { "blank before the equals",      "header ={\"title\":\"A\"\n};",                                {} },
            { "upper-case name",              "Header={\"title\":\"A\"\n};",                                 {} },
            { "no end marker",                "header={\"title\":\"A\"}",                                    {} },
            { "semicolon not after a line feed", "header={\"title\":\"A\"};\n",                              {} },
            { "closing line without semicolon", "header={\n\"title\":\"A\"\n}\nfunction main() {}\n",        {} },
            // Ended by the later marker; JSON reading stops after the first whole value.
            { "closing line without semicolon, later marker", "header={\n\"title\":\"A\"\n}\nvar x = 1;\n};", a },
            { "end marker inside a string",   "header={\n\"title\":\"A\n}; B\"\n};\n",                       {} },
            { "end marker first",             "\n};\nheader={\"title\":\"A\"\n};",                           {} },
            { "end marker before the header", "x\n};\nheader={\"title\":\"A\"\n};",                          {} },
            { "not JSON",                     "header={\"title\":\n};",                                      {} },
            { "empty text",                   "",                                                            {} },
        };

        for (const auto& c : cases)
        {
            const auto header = readRecipeHeader (utf8 (c.text));

            // A broken header must be void itself; looking only at its title would also accept an
            // object that has none.
            if (c.title.isVoid())
                EXPECT_TRUE (header.isVoid()) << c.name << ": " << juce::JSON::toString (header, true);
            else
                EXPECT_EQ (header["title"], c.title) << c.name;
        }
    }

    TEST (ReadRecipeHeader, AHeaderTooDeepOrTooLargeIsBroken)
    {
        // Adds the line feed and the closing brace of the object, so the JSON passed in must leave
        // its outermost brace open.
        const auto withHeader = [] (const std::string& json) { return utf8 ("header=" + json + "\n};\nfunction main() {}\n"); };
        const auto nestedIn = [] (int levels) { return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']'); };

        // The closing brace is the one after the line feed, so the object
        // adds a level: 256 in all still parse; 100,000 would overflow the
        // parser's recursion.
        const std::string opening = "{\"title\":\"A\",\"x\":";
        EXPECT_VAR_EQ (readRecipeHeader (withHeader (opening + nestedIn (255)))["title"], juce::var ("A"));
        // One array more than above: 256 and the object around them make 257 levels, one too many.
        EXPECT_TRUE (readRecipeHeader (withHeader (opening + nestedIn (256))).isVoid());
        EXPECT_TRUE (readRecipeHeader (withHeader (opening + nestedIn (100'000))).isVoid());

        // Up to 1 MiB from just after "header=" up to the closing brace.
        const auto ofSize = [] (size_t size)
        {
            const std::string start = "{\"title\":\"A\",\"d\":\"";
            // The 3 stands for the closing quote added here and the line feed and brace that
            // withHeader adds, so the header comes to exactly the size asked for.
            return start + std::string (size - start.size() - 3, 'd') + "\"";   // the line feed and brace follow
        };
        EXPECT_VAR_EQ (readRecipeHeader (withHeader (ofSize (1 << 20)))["title"], juce::var ("A"));
        // A single byte above 1 MiB makes the whole header void; it is not shortened to fit.
        EXPECT_TRUE (readRecipeHeader (withHeader (ofSize ((1 << 20) + 1))).isVoid());
    }

    TEST (ReadRecipeHeader, KeepsKeysOutsideTheHeaderKeyList)
    {
        // The parsed header keeps "calls", which RecipeRecord leaves out in the next test: whoever
        // needs such a key must read it from the header, not from the record.
        const auto header = readRecipeHeader ("header={\"title\":\"A\",\"calls\":[\"/usr/bin/sox\"]\n};");
        ASSERT_TRUE (header.isObject());
        EXPECT_VAR_EQ (header["calls"][0], juce::var ("/usr/bin/sox"));
    }

    TEST (RecipeRecord, HoldsEveryHeaderKeyAndTheFilePath)
    {
        const auto header = readRecipeHeader ("header={\"title\":\"A\",\"time\":17,\"calls\":[]\n};");
        const juce::File file ("/tmp/recipes/a.recipe");
        const auto record = RecipeRecord::fromHeader (header, file);

        ASSERT_TRUE (record.isObject());
        // One property for each known key, whether the header has it or not, and one more for the
        // file path.
        EXPECT_EQ (record.getDynamicObject()->getProperties().size(), (int) RecipeHeaderKeys.size() + 1);
        EXPECT_VAR_EQ (record["title"], juce::var ("A"));
        EXPECT_VAR_EQ (record["time"], juce::var (17));
        // "chef" is missing from the header above, yet the record has the property, with a void
        // value. Code that reads a record can thus count on the key but not on its value.
        EXPECT_TRUE (record.getDynamicObject()->hasProperty ("chef"));
        EXPECT_TRUE (record["chef"].isVoid());
        EXPECT_FALSE (record.getDynamicObject()->hasProperty ("calls"));
        EXPECT_VAR_EQ (record[RecipeRecord::filepath], juce::var (file.getFullPathName()));
    }

    //==============================================================================
    class HeaderFromFile : public ::testing::Test
    {
    protected:
        // Uses one file name throughout, so a second call within a test replaces the first file.
        juce::File write (const std::string& bytes)
        {
            const auto file = folder.getChildFile ("test.recipe");
            EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
            return file;
        }

        /** A header padded so that its end marker's line feed stands at
            markerAt, followed by a long script. */
        static std::string recipeWithHeaderEndAt (size_t markerAt, const std::string& title = "A")
        {
            // Positions count bytes, not characters. With the title "A" the text so far has 35
            // bytes; for a marker at 1000, 963 times "d" and the two closing characters fill it up
            // to byte 999. The marker must leave room for them, or the unsigned subtraction wraps
            // round.
            auto text = "header={\"title\":\"" + title + "\",\"description\":\"";
            text += std::string (markerAt - text.size() - 2, 'd') + "\"}";
            text += "\n};\n";
            // The script makes the file far longer than the chunks a test expects, so reading too
            // far shows in the result.
            return text + std::string (10000, 's');
        }

        testing_support::TemporaryFolder folder;
    };

    TEST_F (HeaderFromFile, StopsAfterTheChunkThatHoldsTheHeaderEnd)
    {
        const auto text = recipeWithHeaderEndAt (1000);
        // The marker at 1000 lies in the first chunk. The text still goes on to byte 2048, since
        // chunks are taken whole and not cut at the marker.
        EXPECT_EQ (readRecipeHeaderFromFile (write (text)), utf8 (text.substr (0, 2048)));
    }

    TEST_F (HeaderFromFile, ReadsASecondChunkForALongHeader)
    {
        const auto text = recipeWithHeaderEndAt (3000);
        const auto read = readRecipeHeaderFromFile (write (text));

        // Byte 3000 lies in the second chunk, so two chunks come back, starting from the beginning
        // of the file.
        EXPECT_EQ (read, utf8 (text.substr (0, 4096)));
        EXPECT_VAR_EQ (readRecipeHeader (read)["title"], juce::var ("A"));
    }

    TEST_F (HeaderFromFile, FindsAnEndMarkerSplitBetweenTwoChunks)
    {
        const auto text = recipeWithHeaderEndAt (2047);   // "\n" ends the first chunk, "};" opens the second
        ASSERT_EQ (text.substr (2047, 3), "\n};");
        // A search in each chunk by itself would miss this marker and read on through the script;
        // the result would then be longer than 4096 bytes.
        EXPECT_EQ (readRecipeHeaderFromFile (write (text)), utf8 (text.substr (0, 4096)));
    }

    TEST_F (HeaderFromFile, JoinsACharacterSplitBetweenTwoChunks)
    {
        // "ü" is two bytes; its first is the first chunk's last byte.
        std::string text = "header={\"title\":\"";
        // Fills the text up to byte 2046, so that the two bytes of the character fall on 2047 and
        // 2048, either side of the edge.
        text += std::string (2047 - text.size(), 'x');
        text += "\xc3\xbc\",\"description\":\"" + std::string (1000, 'd') + "\"\n};\n" + std::string (10000, 's');
        ASSERT_EQ (text.substr (2047, 2), "\xc3\xbc");

        const auto read = readRecipeHeaderFromFile (write (text));
        // Decoding each chunk by itself would break the character in two; the bytes have to be
        // joined first.
        EXPECT_EQ (read, utf8 (text.substr (0, 4096)));
        EXPECT_TRUE (readRecipeHeader (read)["title"].toString().endsWith (utf8 ("x\xc3\xbc")));
    }

    TEST_F (HeaderFromFile, LeavesOutACharacterCutOffAtTheEndAndKeepsTheRestUtf8)
    {
        auto text = recipeWithHeaderEndAt (1000, "pr\xc3\xbc" "fen");
        text.replace (2047, 2, "\xc3\xa9");   // "é" across the end of the only chunk read

        const auto read = readRecipeHeaderFromFile (write (text));
        // Byte 2047 is only the first half of a character and is dropped, hence 2047 bytes and not
        // 2048. Left in, it would make the text invalid UTF-8, and the fallback for such text
        // could spoil the title's own non-ASCII letter.
        EXPECT_EQ (read, utf8 (text.substr (0, 2047)));
        EXPECT_VAR_EQ (readRecipeHeader (read)["title"], juce::var (utf8 ("pr\xc3\xbc" "fen")));
    }

    TEST_F (HeaderFromFile, GivesTheWholeFileWithoutAnEndMarker)
    {
        // 5023 bytes, so the last chunk is a short one, and it ends in a complete two-byte
        // character that must not be dropped as cut off.
        const auto text = "header={\"title\":\"A\"}\n" + std::string (5000, 's') + "\xc3\xa9";
        const auto file = write (text);
        EXPECT_EQ (readRecipeHeaderFromFile (file), utf8 (text));
        EXPECT_EQ (readRecipeHeaderFromFile (file), file.loadFileAsString());
    }

    TEST_F (HeaderFromFile, TakesAChunkOnlyUpToAZeroByte)
    {
        // 10 bytes of comment, the zero byte and 2037 blanks fill the first chunk exactly, so the
        // recipe starts with the second.
        auto text = "// comment" + std::string (1, '\0') + std::string (2037, ' ');
        text += recipeWithHeaderEndAt (1000);

        // The blanks behind the zero byte are lost, but reading goes on: the second chunk follows
        // the comment directly, and the marker in it, at byte 3048 of the file, ends the read.
        EXPECT_EQ (readRecipeHeaderFromFile (write (text)), "// comment" + utf8 (text.substr (2048, 2048)));
    }

    TEST_F (HeaderFromFile, FallsBackLikeTheWholeFileReaderForText)
    {
        const std::string latin1 = "header={\"title\":\"pr\xfc" "fen\"\n};\n";   // not UTF-8
        const auto file = write (latin1);
        // The byte 0xfc is no UTF-8, so the text is decoded as loadFileAsString does it, and the
        // title still gets its "ü".
        EXPECT_EQ (readRecipeHeaderFromFile (file), file.loadFileAsString());
        EXPECT_VAR_EQ (readRecipeHeader (readRecipeHeaderFromFile (file))["title"], juce::var (utf8 ("pr\xc3\xbc" "fen")));
    }

    // A missing file, a folder and an empty file give the same result, so a caller cannot tell
    // them apart by the text.
    TEST_F (HeaderFromFile, GivesTheEmptyTextForFilesItCannotRead)
    {
        EXPECT_EQ (readRecipeHeaderFromFile (folder.getChildFile ("missing.recipe")), "");
        EXPECT_EQ (readRecipeHeaderFromFile (folder.getFolder()), "");
        EXPECT_EQ (readRecipeHeaderFromFile (write ("")), "");
    }

    TEST_F (HeaderFromFile, ReadsNoFurtherThanAHeaderMayReach)
    {
        // 64 MiB without an end marker, looked at on every rebuild of the
        // cookbook: a header larger than readRecipeHeader takes is not looked
        // for further, and zero bytes count as read.
        const auto text = "header={\"title\":\"A\"}\n" + std::string (size_t (64) << 20, 's');
        // Starts at a value no read can give, so a count that is not filled in fails the
        // comparison below.
        juce::int64 bytesRead = -1;
        const auto read = readRecipeHeaderFromFile (write (text), bytesRead);

        EXPECT_TRUE (read.startsWith ("header={\"title\":\"A\"}"));
        EXPECT_GT ((juce::int64) read.getNumBytesAsUTF8(), (juce::int64) 1 << 20);
        EXPECT_LE ((juce::int64) read.getNumBytesAsUTF8(), getMostHeaderBytesRead());
        // The text is plain ASCII without zero bytes, so its length must equal the count of bytes
        // read.
        EXPECT_EQ (bytesRead, (juce::int64) read.getNumBytesAsUTF8());
        EXPECT_LE (bytesRead, getMostHeaderBytesRead());

        const auto zeros = folder.getChildFile ("zeros.recipe");
        ASSERT_TRUE (zeros.create().wasOk());
        ASSERT_EQ (::truncate (zeros.getFullPathName().toRawUTF8(), juce::int64 (1) << 32), 0);   // sparse
        // Each chunk starts with a zero byte and adds no text. A limit on the length of the text
        // would thus not stop the read within these 4 GiB; only the count of bytes does.
        EXPECT_EQ (readRecipeHeaderFromFile (zeros, bytesRead), "");
        EXPECT_GT (bytesRead, (juce::int64) 1 << 20);
        EXPECT_LE (bytesRead, getMostHeaderBytesRead());

        // A header that ends early stops the read within a chunk of its end.
        EXPECT_FALSE (readRecipeHeaderFromFile (write (recipeWithHeaderEndAt (1000) + text), bytesRead).isEmpty());
        EXPECT_EQ (bytesRead, 2048);
    }

    TEST_F (HeaderFromFile, PipesAndDevicesAreNotRead)
    {
        // Opening a pipe waits for a writer; a device may have no end.
        const auto pipe = folder.getChildFile ("pipe.recipe");
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        const auto device = folder.getChildFile ("device.recipe");
        // The device is reached through a symbolic link, so the check has to judge the target and
        // not the link.
        ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, false));

        // Runs under a time limit, so that a read which blocks or does not end fails the test
        // instead of hanging it.
        EXPECT_TRUE (testing_support::finishesWithin (10000, [&]
        {
            juce::String problem;
            // The calls run from left to right and stop at the first that fails, so the message
            // compared at the end is the one for the device.
            return readRecipeHeaderFromFile (pipe).isEmpty() && readRecipeHeaderFromFile (device).isEmpty()
                && ! readRecipeFile (pipe, problem).has_value() && ! readRecipeFile (device, problem).has_value()
                && problem == "recipe file is no regular file: not read ! :(";
        }));
    }

    //==============================================================================
    TEST (ReadRecipeFile, ReadsTheWholeFileUpToTheCapAsTheWholeFileReaderDoes)
    {
        testing_support::TemporaryFolder folder;
        const auto file = folder.getChildFile ("a.recipe");
        juce::String problem;

        ASSERT_TRUE (file.replaceWithText (juce::String::fromUTF8 ("header={\"title\":\"Gr\xc3\xbc\xc3\x9f\"}\n};"), true, true, "\n"));
        EXPECT_EQ (readRecipeFile (file, problem), std::optional<juce::String> (file.loadFileAsString())) << "UTF-16 with its mark";

        // Here truncate lengthens the short file with zero bytes to exactly the cap, so no large
        // text has to be written.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), maxRecipeFileBytes), 0);
        EXPECT_TRUE (readRecipeFile (file, problem).has_value()) << "the cap itself is taken";

        // One byte more is refused outright: the caller gets no value and a message, not the first
        // part of the file.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), maxRecipeFileBytes + 1), 0);
        EXPECT_FALSE (readRecipeFile (file, problem).has_value());
        EXPECT_EQ (problem, "recipe file is larger than 16.0 MB: not read ! :(");

        // Unlike readRecipeHeaderFromFile, which gives an empty text for these, readRecipeFile
        // returns no value.
        EXPECT_FALSE (readRecipeFile (folder.getChildFile ("missing.recipe"), problem).has_value());
        EXPECT_FALSE (readRecipeFile (folder.getFolder(), problem).has_value());
    }
}
