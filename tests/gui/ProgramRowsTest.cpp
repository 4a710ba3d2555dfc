// The built program under Xvfb: files named on its command line appear as
// rows of the item list, as a screenshot of the screen shows.

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/TNLookAndFeel.h"

#include "GuiTestSupport.h"

#include <sys/stat.h>

namespace
{
    using namespace gui_testing;
    using testing_support::TemporaryFolder;
    using testing_support::runMessageLoopUntil;

    TEST (ProgramRows, FilesOnTheCommandLineBecomeRows)
    {
        const auto* program = std::getenv ("KORVANTIX_APP");
        if (program == nullptr)
            GTEST_SKIP() << "KORVANTIX_APP is not set";

        TemporaryFolder home, runtime, files;
        chmod (runtime.getFolder().getFullPathName().toRawUTF8(), 0700);

        juce::StringArray command (program);
        for (auto name : { "take one.wav", "notes.txt" })
        {
            files.getChildFile (name).replaceWithText ("x");
            command.add (files.getChildFile (name).getFullPathName());
        }

        command.add ("not/absolute.wav");   // ignored

        juce::StringPairArray environment;
        environment.set ("HOME", home.getFolder().getFullPathName());
        environment.set ("XDG_RUNTIME_DIR", runtime.getFolder().getFullPathName());
        environment.set ("XDG_CONFIG_HOME", home.getFolder().getChildFile (".config").getFullPathName());
        environment.set ("XDG_DATA_HOME", home.getFolder().getChildFile (".local/share").getFullPathName());

        const auto pid = startProgram (command, environment);
        ASSERT_GT (pid, 0);

        std::optional<juce::Point<int>> window;
        EXPECT_TRUE (runMessageLoopUntil ([&] { return (window = findProgramWindowTopLeft()).has_value(); }, 30000));

        if (window.has_value())
        {
            TNLookAndFeel palette;
            palette.applyPalette();
            const auto panel = palette.getPaletteColour (TNLookAndFeel::panel);
            const auto background = palette.getPaletteColour (TNLookAndFeel::background);

            // Rows start below the 53-pixel header, 70 pixels each; their cards start 18 pixels in.
            const auto cardOfRow = [&] (int row) { return *window + juce::Point<int> (30, 53 + 70 * row + 35); };
            juce::Image screen;

            // The program opens its cookbook over the list once its start-up
            // worker is done, and a press on the tree (below the rows) closes
            // it. Nothing here can tell when it opened, so the press is
            // repeated until the rows show; a press with the cookbook closed
            // lands on the empty part of the tree and changes nothing.
            const auto onTree = *window + juce::Point<int> (560, 300);
            const auto end = juce::Time::getMillisecondCounter() + 60000;
            bool shown = false;

            while (! shown && juce::Time::getMillisecondCounter() < end)
            {
                runProgram (xdotool ({ "mousemove", juce::String (onTree.x), juce::String (onTree.y), "click", "1" }));

                shown = runMessageLoopUntil ([&]
                {
                    screen = takeScreenshot (home.getFolder(), "program-rows.png");
                    return screen.isValid()
                            && screen.getPixelAt (cardOfRow (0).x, cardOfRow (0).y) == panel
                            && screen.getPixelAt (cardOfRow (1).x, cardOfRow (1).y) == panel;
                }, 3000);
            }

            EXPECT_TRUE (shown) << "no rows on the screen";
            EXPECT_EQ (screen.getPixelAt (cardOfRow (2).x, cardOfRow (2).y), background);    // only two rows
        }

        EXPECT_TRUE (stopProgram (pid)) << "the program did not end on SIGTERM";
    }
}
