/*
 * Checks the application log: its two time stamps, the welcome block, stamped and plain lines,
 * trimming at opening, and the limits on a line and on a session. The fixture gives each test its
 * own folder and a clock fixed at now, so whole file contents can be compared exactly. The free
 * functions write through the current AppLogger, so a test opens and closes one by scope and reads
 * the file back. Several tests read it while the logger is still open, which requires each line to
 * reach the file at once.
 */
#include <gtest/gtest.h>

#include "app/AppLogger.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <thread>

namespace
{
    // juce::Time counts months from 0, so March, given as 3, is passed on as 2. The final true
    // asks for local time.
    juce::Time localTime (int year, int month, int day, int hours, int minutes, int seconds)
    {
        return juce::Time (year, month - 1, day, hours, minutes, seconds, 0, true);
    }

    const juce::String welcomeStars = juce::String::repeatedString ("*", 58);

    // The expected bytes of one opening: it begins with a line break, so a session stands apart
    // from earlier text, and ends with an empty line.
    juce::String welcomeBlock (const juce::String& welcomeText, const juce::String& started)
    {
        return "\r\n" + welcomeStars + "\r\n" + welcomeText + "\r\nLog started: " + started + "\r\n\r\n";
    }

    class AppLoggerTest : public testing::Test
    {
    protected:
        // The clock reads now through this, so a test can move the time by assigning to it. The
        // destructor must take the clock away again, or later log calls would read a destroyed
        // fixture.
        AppLoggerTest()                 { setLogClockForTesting ([this] { return now; }); }
        ~AppLoggerTest() override       { setLogClockForTesting ({}); }

        juce::String fileText() const   { return logFile.loadFileAsString(); }

        testing_support::TemporaryFolder folder;
        // Declared after folder because it is built from it. Nothing creates "data" here, which
        // lets the opening test prove that the logger makes missing folders.
        juce::File logFile = folder.getChildFile ("data").getChildFile ("log.txt");
        juce::Time now = localTime (2024, 3, 5, 9, 5, 7);
    };

    struct StampCase { int hours, minutes, seconds; const char* logStamp; const char* welcomeStamp; };

    TEST_F (AppLoggerTest, StampsShowTheTwoClocks)
    {
        // The log stamp has a 24-hour clock and the welcome stamp a 12-hour one, where hour 0
        // shows as 12am, 12 as 12pm and 16 as 4pm. Hours have no leading zero, minutes and seconds
        // do.
        const StampCase cases[] =
        {
            { 9,  5,  7,  "5 Mar 2024 9:05:07",  "5 Mar 2024 9:05:07am" },
            { 0,  0,  0,  "5 Mar 2024 0:00:00",  "5 Mar 2024 12:00:00am" },
            { 12, 0,  0,  "5 Mar 2024 12:00:00", "5 Mar 2024 12:00:00pm" },
            { 16, 42, 59, "5 Mar 2024 16:42:59", "5 Mar 2024 4:42:59pm" },
            { 23, 59, 59, "5 Mar 2024 23:59:59", "5 Mar 2024 11:59:59pm" },
        };

        for (const auto& c : cases)
        {
            const auto time = localTime (2024, 3, 5, c.hours, c.minutes, c.seconds);
            EXPECT_EQ (formatLogStamp (time), c.logStamp);
            EXPECT_EQ (formatWelcomeStamp (time), c.welcomeStamp);
        }

        EXPECT_EQ (formatLogStamp (localTime (1999, 12, 31, 1, 2, 3)), "31 Dec 1999 1:02:03");
        EXPECT_EQ (formatLogStamp (localTime (2024, 1, 1, 10, 20, 30)), "1 Jan 2024 10:20:30");
    }

    TEST_F (AppLoggerTest, OpeningCreatesTheFileWithItsFoldersAndWritesTheWelcomeBlock)
    {
        now = localTime (2024, 4, 29, 0, 0, 0);

        {
            AppLogger logger (logFile, "initialized - build date Apr 29 2024 16:42:59");
            EXPECT_EQ (AppLogger::getCurrent(), &logger);
            EXPECT_EQ (logger.getLogFile(), logFile);
        }

        EXPECT_EQ (AppLogger::getCurrent(), nullptr);
        EXPECT_EQ (fileText(), welcomeBlock ("initialized - build date Apr 29 2024 16:42:59", "29 Apr 2024 12:00:00am"));
    }

    TEST_F (AppLoggerTest, StampedLinesKeepTheTextAndTheViewsGetAtMost2000Characters)
    {
        AppLogger logger (logFile, "hello");
        const auto afterWelcome = fileText();

        const auto padded = writeStampedLogLine ("  word  ");
        // Three spaces follow the time: one separates the stamp, two belong to the text, which is
        // not trimmed.
        EXPECT_EQ (padded.fileLine, "5 Mar 2024 9:05:07   word  ");
        EXPECT_EQ (padded.viewLine, padded.fileLine);

        // 3000 characters: the file gets them all, the view the first 2000. The stamp comes on top
        // of that count.
        const auto longText = juce::String::repeatedString ("0123456789", 300);
        const auto longLine = writeStampedLogLine (longText);
        EXPECT_EQ (longLine.fileLine, "5 Mar 2024 9:05:07 " + longText);
        EXPECT_EQ (longLine.viewLine, "5 Mar 2024 9:05:07 " + longText.substring (0, 2000));

        // Blank text yields an empty result and, as the comparison of the whole file below shows,
        // no line in the file.
        for (auto* blank : { "", "   ", " \t\r\n " })
            EXPECT_TRUE (writeStampedLogLine (blank).isEmpty());

        EXPECT_EQ (fileText(), afterWelcome + padded.fileLine + "\r\n" + longLine.fileLine + "\r\n");
    }

    TEST_F (AppLoggerTest, TheViewLineCountsCharactersNotBytes)
    {
        // 2500 characters of two bytes each, 5000 bytes in all. A limit counted in bytes would
        // leave only 1000 of them in the view.
        const auto text = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa4")), 2500);
        const auto line = makeStampedLogLine (text, now);

        EXPECT_EQ (line.viewLine.length(), juce::String ("5 Mar 2024 9:05:07 ").length() + 2000);
    }

    TEST_F (AppLoggerTest, WriteLogLineWritesUnstampedTextOnlyWhileALoggerExists)
    {
        writeLogLine ("before");   // nowhere to go; must not fail

        {
            AppLogger logger (logFile, "hello");
            const auto afterWelcome = fileText();

            writeLogLine ("working online");
            writeLogLine ("   ");
            writeLogLine ("");
            EXPECT_EQ (fileText(), afterWelcome + "working online\r\n");
        }

        const auto closed = fileText();
        writeLogLine ("after");
        EXPECT_FALSE (writeStampedLogLine ("after").isEmpty()) << "the views still get their line";
        EXPECT_EQ (fileText(), closed);
    }

    TEST_F (AppLoggerTest, ASecondLoggerAppendsToTheSameFile)
    {
        { AppLogger first (logFile, "first"); writeLogLine ("close session"); }
        { AppLogger second (logFile, "second"); }

        const auto started = formatWelcomeStamp (now);
        EXPECT_EQ (fileText(), welcomeBlock ("first", started) + "close session\r\n" + welcomeBlock ("second", started));
    }

    struct TrimCase { const char* name; std::string content; std::string kept; };

    // In the first case the file has 220007 bytes, so its last 131072 begin at 88935, inside the
    // run of 'h'. The first break after that is at 100000; everything before it goes, and the
    // break itself stays. A zero byte met before the break, or no break at all, leaves the file as
    // it was.
    TEST_F (AppLoggerTest, OpeningCutsALargeFileAfterALineBreakInItsLast128KiB)
    {
        const std::string head (100000, 'h');
        const std::string body (120000, 'k');
        // Exactly 128 KiB: the limit itself does not yet cause a cut.
        const std::string small (131072, 's');

        const TrimCase cases[] =
        {
            { "cut at the first break in the tail",  head + "\nKEEP" + body + "\r\n",  "\nKEEP" + body + "\r\n" },
            { "a CR counts as a break",              head + "\rKEEP" + body,           "\rKEEP" + body },
            { "no break in the tail: unchanged",     std::string (200000, 'z'),        std::string (200000, 'z') },
            { "a zero byte first: unchanged",        head + std::string (1, '\0') + "\n" + body,
                                                     head + std::string (1, '\0') + "\n" + body },
            { "not above 131072 bytes: unchanged",   small,                            small },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            logFile.getParentDirectory().createDirectory();
            ASSERT_TRUE (logFile.replaceWithData (c.content.data(), c.content.size()));

            {
                // Opening alone does the trimming; the scope closes the logger before the bytes
                // are read.
                AppLogger logger (logFile, "hello");
            }

            juce::MemoryBlock bytes;
            logFile.loadFileAsData (bytes);
            const auto welcome = welcomeBlock ("hello", formatWelcomeStamp (now));
            // Built with its size, since one case holds a zero byte at which a plain C string
            // would end.
            EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()),
                       c.kept + welcome.toStdString());
        }
    }

    TEST_F (AppLoggerTest, LinesFromSeveralThreadsStayWhole)
    {
        AppLogger logger (logFile, "hello");
        constexpr int perThread = 300;

        auto writer = [] (juce::String prefix)
        {
            for (int i = 0; i < perThread; ++i)
                writeLogLine (prefix + juce::String (i) + " " + juce::String::repeatedString ("x", 100));
        };

        std::thread first (writer, "first "), second (writer, "second ");
        first.join();
        second.join();

        auto lines = juce::StringArray::fromLines (fileText());
        lines.removeEmptyStrings();
        int written = 0;

        // Torn lines show in two ways: a line broken inside loses its ending, and two lines run
        // together lower the count. Hence both the ending and the total of 600 are checked.
        for (auto& line : lines)
        {
            if (line.startsWith ("first ") || line.startsWith ("second "))
            {
                ++written;
                EXPECT_TRUE (line.endsWith (" " + juce::String::repeatedString ("x", 100))) << line;
            }
        }

        EXPECT_EQ (written, 2 * perThread);
    }

    TEST_F (AppLoggerTest, AVeryLongLineIsCutWithAMark)
    {
        AppLogger logger (logFile, "hello");
        const auto before = logFile.getSize();
        const auto longText = juce::String::repeatedString ("x", 4 * 1024 * 1024);

        writeStampedLogLine (longText);
        writeLogLine ("after");

        const auto lines = juce::StringArray::fromLines (fileText());
        // The line "after" serves as a marker: the cut line is the one just before it, which also
        // shows that logging goes on after a cut.
        const auto cut = lines[lines.indexOf ("after") - 1];
        EXPECT_LT (logFile.getSize() - before, 70 * 1024);
        EXPECT_TRUE (cut.startsWith ("5 Mar 2024 9:05:07 xxxx")) << cut.substring (0, 100);
        // The stamp with its space has 19 characters, so the full line has 4194304 + 19 = 4194323.
        // With 65536 kept, the mark must name 4128787.
        EXPECT_TRUE (cut.endsWith (" [... cut: " + juce::String (longText.length() + 19 - 64 * 1024) + " more characters left out]"))
            << cut.getLastCharacters (100);
    }

    TEST_F (AppLoggerTest, ASessionStopsAtItsLimitWithOneLineSayingSo)
    {
        const auto line = juce::String::repeatedString ("y", 98);    // 100 bytes with CR LF

        {
            AppLogger logger (logFile, "hello", { 64 * 1024, 10'000 });

            // Asks for 100000 bytes against a limit of 10000. The welcome block takes 106 bytes,
            // so at most 98 of these lines can fit, and the closing notice needs room too.
            for (int i = 0; i < 1000; ++i)
                writeLogLine (line);
        }

        const auto text = fileText();
        EXPECT_LT (logFile.getSize(), 10'000);
        auto lines = juce::StringArray::fromLines (text);
        lines.removeEmptyStrings();

        const auto kept = (int) std::count (lines.begin(), lines.end(), line);
        EXPECT_GE (kept, 90) << "the lines up to the limit are there";
        EXPECT_LT (kept, 100);
        EXPECT_TRUE (lines[lines.size() - 1].contains ("the rest of its lines are left out")) << lines[lines.size() - 1];
        // First and last position are equal only if the words occur once, although hundreds of
        // lines were dropped.
        EXPECT_EQ (text.indexOf ("left out"), text.lastIndexOf ("left out")) << "said once";

        // The next session writes again.
        AppLogger next (logFile, "again", { 64 * 1024, 10'000 });
        writeLogLine ("next session");
        EXPECT_TRUE (fileText().contains ("next session"));
    }
}
