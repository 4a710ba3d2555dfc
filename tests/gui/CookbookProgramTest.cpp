// The built program under Xvfb with a loopback server as the maker's
// service: the packaged recipes appear as cookbook rows, the online
// catalogue marks a newer edition and a download-only recipe, and a click on
// the "EBU R128 loudness" row selects it so that Start measures the file
// named on the command line. A row that needs a tool installs it first, and
// the run that follows measures the file all the same.

#include <gtest/gtest.h>

#include "app/NamedStores.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

#include "GuiTestSupport.h"
#include "ui/InkLines.h"

#include <sys/stat.h>

namespace
{
    using namespace gui_testing;
    using ui_testing::findInkLines;
    using ui_testing::tallestInkLine;
    using testing_support::LoopbackHttpServer;
    using testing_support::TemporaryFolder;
    using testing_support::runMessageLoopUntil;

    /** The program's visible windows: its main window, and one more while it asks a question. */
    int countProgramWindows()
    {
        juce::String ids;
        if (runProgram (xdotool ({ "search", "--onlyvisible", "--name", "^korvantix.app$" }), &ids) != 0)
            return 0;

        auto lines = juce::StringArray::fromLines (ids.trim());
        lines.removeEmptyStrings();
        return lines.size();
    }

    juce::StringPairArray makeEnvironment (const juce::File& home, const juce::File& runtime, const LoopbackHttpServer& server)
    {
        juce::StringPairArray environment;
        environment.set ("HOME", home.getFullPathName());
        environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName());
        environment.set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName());
        environment.set ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName());
        environment.set ("KORVANTIX_SERVICE_SERVER", server.getRoot());
        environment.set ("KORVANTIX_WEB_SITE", server.getRoot());
        return environment;
    }

    /** Pixels darker than text anti-aliasing leaves on a light card. */
    int countDarkPixels (const juce::Image& screen, juce::Rectangle<int> area)
    {
        int dark = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (screen.getPixelAt (x, y).getPerceivedBrightness() < 0.35f)
                    ++dark;
        return dark;
    }

    bool isGrey (juce::Colour c)    { return c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() && c != juce::Colours::white; }

    TEST (CookbookProgram, RowsBadgesAndARunFromTheCookbook)
    {
        const auto* program = std::getenv ("KORVANTIX_APP");
        if (program == nullptr)
            GTEST_SKIP() << "KORVANTIX_APP is not set";

        TemporaryFolder home, runtime, files;
        chmod (runtime.getFolder().getFullPathName().toRawUTF8(), 0700);
        const auto wav = files.getChildFile ("take one.wav");
        ASSERT_TRUE (writeTone (wav));

        LoopbackHttpServer server;
        server.addText ("POST", "/time/", "1700000000\n");
        server.addText ("GET", "/recipes/", R"([
            { "title": "EBU R128 loudness", "uuid": "dd2f0d5bbb4c42e79a9fb887e2c91795", "os": "linux,windows",
              "core_version": "0.6.0", "time": "1865800000", "url": "https://example.org/recipes/ebu" },
            { "title": "R128 loudness meter online", "uuid": "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", "os": "Linux",
              "core_version": "0.6.0", "time": "1865800000", "url": "https://example.org/recipes/meter",
              "description": "only on the server" }
        ])", 200);

        const auto environment = makeEnvironment (home.getFolder(), runtime.getFolder(), server);

        // ffmpeg is allowed already: "EBU R128 loudness" declares it, and what
        // its row offers when it is not belongs to the installer's own test.
        const auto dataFolder = home.getFolder().getChildFile (".config/korvantix.app_data");
        ASSERT_TRUE (dataFolder.createDirectory());
        ASSERT_TRUE (NamedStores ([dataFolder] { return dataFolder; }, {}).setValue ("allowed_apps", "ffmpeg", "/usr/bin/ffmpeg"));

        const auto log = dataFolder.getChildFile ("log.txt");
        const auto pid = startProgram ({ program, wav.getFullPathName() }, environment);
        ASSERT_GT (pid, 0);

        std::optional<juce::Rectangle<int>> window;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return (window = findProgramWindow()).has_value(); }, 30000));

        // The cookbook panel: a 40-pixel title bar, then rows of 130 pixels;
        // the badge text area of a row lies at (10, 84) to (80, 97), and the
        // description's lines may reach as far left as 77.
        const auto rowTop = [&] (int row) { return window->getY() + 40 + 130 * row; };
        const auto badgeText = [&] (int row) { return juce::Rectangle<int> (window->getX() + 10, rowTop (row) + 84, 66, 13); };
        const auto cardPoint = [&] (int row) { return juce::Point<int> (window->getX() + 380, rowTop (row) + 12); };
        juce::Image screen;

        // The window may still be placed after it first shows: every position
        // below is taken from where it stood while its picture was taken.
        const auto capture = [&] (const char* name)
        {
            const auto before = findProgramWindow();
            auto image = takeScreenshot (home.getFolder(), name);
            const auto after = findProgramWindow();

            if (! before.has_value() || ! after.has_value() || *before != *after)
                return juce::Image();

            window = after;
            return image;
        };

        // First start: the packaged recipes are installed and the cookbook
        // opens with them; the first row ("ATSC A/85 loudness") is a plain one.
        ASSERT_TRUE (runMessageLoopUntil ([&]
        {
            // Until the panel has its place, its rows start a few pixels
            // further left, without the white margin beside the card.
            screen = capture ("cookbook-rows.png");
            const auto card = screen.isValid() ? screen.getPixelAt (cardPoint (0).x, cardPoint (0).y) : juce::Colour();
            const auto margin = screen.isValid() ? screen.getPixelAt (window->getX() + 2, cardPoint (0).y) : juce::Colour();
            return screen.isValid() && card != juce::Colours::white && ! isGrey (card) && margin == juce::Colours::white;
        }, 60000)) << log.loadFileAsString();

        EXPECT_EQ (countDarkPixels (screen, badgeText (0)), 0) << "a plain row has no badge text";

        // The descriptions are read in the first window, the long ones of the
        // conversions (rows 2 and 3) too: no line of them below 11 pixels.
        // The description area lies 77 and 37 in from the row's sides, 52
        // below its top and 12 above its bottom; the text is black.
        for (int row = 0; row < 4; ++row)
        {
            const juce::Rectangle<int> description (window->getX() + 77, rowTop (row) + 52, 420 - 114, 130 - 64);
            const auto lines = findInkLines (screen, description, screen.getPixelAt (cardPoint (row).x, cardPoint (row).y), juce::Colours::black);
            EXPECT_FALSE (lines.isEmpty()) << "row " << row;
            EXPECT_GE (tallestInkLine (lines), 11) << "row " << row << ": " << lines.size() << " lines";
        }

        // Typing in the filter field (at 188 to 375 in the header) filters the rows.
        runProgram (xdotool ({ "mousemove", juce::String (window->getX() + 250), juce::String (window->getY() + 20), "click", "1" }));
        runProgram (xdotool ({ "type", "--delay", "50", "R128 loudness" }));

        ASSERT_TRUE (runMessageLoopUntil ([&]
        {
            screen = capture ("cookbook-badges.png");
            return screen.isValid() && isGrey (screen.getPixelAt (cardPoint (1).x, cardPoint (1).y))
                && countDarkPixels (screen, badgeText (0)) > 0;
        }, 60000)) << "no update and download badges on the screen";

        EXPECT_FALSE (isGrey (screen.getPixelAt (cardPoint (0).x, cardPoint (0).y)));    // the local row keeps its colours
        EXPECT_GT (countDarkPixels (screen, badgeText (1)), 0);                           // "download"

        // A click beside the badge selects the local recipe and closes the cookbook.
        const auto card = screen.getPixelAt (cardPoint (0).x, cardPoint (0).y);
        runProgram (xdotool ({ "mousemove", juce::String (window->getX() + 300), juce::String (rowTop (0) + 100), "click", "1" }));

        ASSERT_TRUE (runMessageLoopUntil ([&]
        {
            screen = capture ("cookbook-closed.png");
            return screen.isValid() && screen.getPixelAt (cardPoint (0).x, cardPoint (0).y) != card;
        }, 30000)) << "the cookbook stayed open";

        // Start (bottom right, above the progress bar) runs it on the file.
        const auto start = juce::Point<int> (window->getRight() - 115 + 40, window->getBottom() - 115 + 30);
        runProgram (xdotool ({ "mousemove", juce::String (start.x), juce::String (start.y), "click", "1" }));

        const auto measured = "EBU R128: " + wav.getFullPathName() + ": integrated ";
        ASSERT_TRUE (runMessageLoopUntil ([&] { return log.loadFileAsString().contains (measured); }, 60000))
            << log.loadFileAsString();

        const auto integrated = log.loadFileAsString().fromFirstOccurrenceOf (measured, false, false).getDoubleValue();
        EXPECT_LT (integrated, -10.0);
        EXPECT_GT (integrated, -40.0);

        EXPECT_TRUE (stopProgram (pid)) << "the program did not end on SIGTERM";
    }

    TEST (CookbookProgram, AToolInstalledFromARowLeavesThatRowSelectedAndItsRunMeasuresTheFile)
    {
        const auto* program = std::getenv ("KORVANTIX_APP");
        if (program == nullptr)
            GTEST_SKIP() << "KORVANTIX_APP is not set";

        if (! juce::File ("/usr/bin/ffmpeg").existsAsFile())
            GTEST_SKIP() << "needs Debian's ffmpeg at /usr/bin/ffmpeg";

        // As a new user meets it, four times over, each from a fresh start:
        // the file on the command line, a click on the first row ("ATSC A/85
        // loudness", which needs ffmpeg), OK to install it, then Start.
        for (int attempt = 1; attempt <= 4; ++attempt)
        {
            SCOPED_TRACE ("attempt " + juce::String (attempt));

            TemporaryFolder home, runtime, files;
            chmod (runtime.getFolder().getFullPathName().toRawUTF8(), 0700);
            const auto wav = files.getChildFile ("plain take.wav");
            ASSERT_TRUE (writeTone (wav, 48000, 5));

            LoopbackHttpServer server;
            server.addText ("POST", "/time/", "1700000000\n");
            server.addText ("GET", "/recipes/", "[]", 200);

            const auto log = home.getFolder().getChildFile (".config/korvantix.app_data/log.txt");
            const auto count = [&] (const juce::String& text)
            {
                const auto lines = juce::StringArray::fromLines (log.loadFileAsString());
                return (int) std::count_if (lines.begin(), lines.end(), [&] (const juce::String& l) { return l.contains (" " + text); });
            };

            const auto pid = startProgram ({ program, wav.getFullPathName() }, makeEnvironment (home.getFolder(), runtime.getFolder(), server));
            ASSERT_GT (pid, 0);

            std::optional<juce::Rectangle<int>> window;
            ASSERT_TRUE (runMessageLoopUntil ([&] { return (window = findProgramWindow()).has_value(); }, 30000));

            const auto rowTop = window->getY() + 40;
            const auto cardPoint = juce::Point<int> (window->getX() + 380, rowTop + 12);
            ASSERT_TRUE (runMessageLoopUntil ([&]
            {
                const auto screen = takeScreenshot (home.getFolder(), "install-flow-rows.png");
                const auto card = screen.isValid() ? screen.getPixelAt (cardPoint.x, cardPoint.y) : juce::Colour();
                return screen.isValid() && card != juce::Colours::white && ! isGrey (card);
            }, 60000)) << log.loadFileAsString();

            // The row asks for ffmpeg; Return answers OK.
            const auto row = juce::Point<int> (window->getX() + 300, rowTop + 100);
            bool asked = false;

            for (int click = 0; click < 6 && ! asked; ++click)
            {
                runProgram (xdotool ({ "mousemove", juce::String (row.x), juce::String (row.y), "click", "1" }));
                asked = runMessageLoopUntil ([] { return countProgramWindows() > 1; }, 5000);
            }

            ASSERT_TRUE (asked) << "the row did not ask to install ffmpeg";

            ASSERT_TRUE (runMessageLoopUntil ([]
            {
                runProgram (xdotool ({ "key", "Return" }));
                return runMessageLoopUntil ([] { return countProgramWindows() == 1; }, 3000);
            }, 30000)) << "the question did not take OK";

            ASSERT_TRUE (runMessageLoopUntil ([&] { return count ("ffmpeg is ready: /usr/bin/ffmpeg (ffmpeg version ") == 1 && count ("recipe finished") == 1; }, 30000))
                << log.loadFileAsString();

            // Once the installer has been cleaned up the row is selected again
            // and Start is enabled; a press before that does nothing.
            const auto start = juce::Point<int> (window->getRight() - 115 + 40, window->getBottom() - 115 + 30);
            ASSERT_TRUE (runMessageLoopUntil ([&]
            {
                runProgram (xdotool ({ "mousemove", juce::String (start.x), juce::String (start.y), "click", "1" }));
                return runMessageLoopUntil ([&] { return count ("loaded recipe") == 2; }, 3000);
            }, 60000)) << log.loadFileAsString();

            const auto resultStart = "ATSC A/85: " + wav.getFullPathName() + ": ";
            ASSERT_TRUE (runMessageLoopUntil ([&] { return log.loadFileAsString().contains (resultStart); }, 60000))
                << log.loadFileAsString();

            const auto result = log.loadFileAsString().fromFirstOccurrenceOf (resultStart, false, false).upToFirstOccurrenceOf ("\n", false, false);
            EXPECT_TRUE (result.startsWith ("integrated ")) << result;
            EXPECT_FALSE (log.loadFileAsString().contains ("not measured")) << log.loadFileAsString();

            EXPECT_TRUE (stopProgram (pid)) << "the program did not end on SIGTERM";
        }
    }
}
