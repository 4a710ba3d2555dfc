// The footer's Run and Cancel under Xvfb, read off the screen: a recipe
// started with "-run" on the program's very first start (a data folder that
// holds only the trusted key) opens its first dialog while the start's own
// work (the default package sync, the selection reset) still holds the
// message thread, and the footer must still show Cancel, which must end it.

#include <gtest/gtest.h>

#include "ProgramProcess.h"
#include "ProgramScreen.h"
#include "app/NamedStores.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "RecipeFixtures.h"

#include <csignal>
#include <optional>
#include <sys/stat.h>

namespace
{
    using program_testing::ChildProcess;
    using program_testing::FooterButton;
    using program_testing::findMainWindow;
    using program_testing::readFooterButton;
    using program_testing::runTool;
    using testing_support::LoopbackHttpServer;
    using testing_support::TemporaryFolder;

    using program_testing::waitUntil;

    // Each pass shows a dialog that announces itself through its timer, and
    // the loop ends only on a stop: the user's one way out is the footer.
    const std::string dialogLoopRecipe = R"JS(
var announced = false;
function dialog_callback(e) { if (e.name == "shown" && !announced) { announced = true; echo("dialog shown"); } }
function main()
{
    for (var i = 0; i < 1000 && !isCanceled(); i++)
        dialog({ "shown": { "type": "timer", "ms": 200 },
                 "question": { "type": "label", "label": "Once more?" },
                 "okay": { "type": "button", "label": "okay", "is_okay": true, "returns": 1 } });
    echo("loop ended");
}
)JS";

    class RunStateProgramTest : public testing::Test
    {
    protected:
        RunStateProgramTest()
        {
            server.addText ("POST", "/time/", "1700000000\n");
            ::chmod (runtime.getFolder().getFullPathName().toRawUTF8(), 0700);
        }

        juce::File dataFolder() const   { return home.getFolder().getChildFile (".config/korvantix.app_data"); }
        juce::String log() const        { return dataFolder().getChildFile ("log.txt").loadFileAsString(); }

        LoopbackHttpServer server;
        TemporaryFolder home, runtime, scratch;
    };

    TEST_F (RunStateProgramTest, ARunStartedOnAFirstStartShowsCancelOverItsDialogAndCancelEndsIt)
    {
        const auto* program = std::getenv ("KORVANTIX_APP");
        ASSERT_NE (program, nullptr) << "KORVANTIX_APP is not set";

        // The first start: nothing in the data folder but the trusted key.
        ASSERT_TRUE (dataFolder().createDirectory());
        ASSERT_TRUE (NamedStores ([this] { return dataFolder(); }, {})
                         .setValue ("spices", "tester-pub", juce::String (recipes_testing::getTestKeys().user.getSpice())));

        recipes_testing::RecipeSpec spec;
        spec.title = "Dialog loop";
        spec.body = dialogLoopRecipe;
        const auto recipe = recipes_testing::writeRecipe (scratch.getChildFile ("dialog-loop.recipe"), spec,
                                                          recipes_testing::getTestKeys().user);

        ChildProcess process ({ juce::String (program), recipe.getFullPathName(), "-run" },
                              program_testing::makeProgramEnvironment (home.getFolder(), runtime.getFolder(), server.getRoot()));
        ASSERT_TRUE (process.isStarted());

        ASSERT_TRUE (waitUntil ([this] { return log().contains ("dialog shown"); }, 60000)) << log();

        std::optional<juce::Rectangle<int>> window;
        ASSERT_TRUE (waitUntil ([&] { return (window = findMainWindow()).has_value(); }, 30000));

        // The start's own work has had its time once the package is in.
        ASSERT_TRUE (waitUntil ([this] { return dataFolder().getChildFile ("recipes/ebu-r128.recipe").existsAsFile(); }, 60000));

        auto shown = FooterButton::none;
        EXPECT_TRUE (waitUntil ([&] { return (shown = readFooterButton (program_testing::takeScreenshot (scratch.getChildFile ("screen.png")), *window)) == FooterButton::cancel; }, 30000))
            << "the footer shows " << (shown == FooterButton::run ? "Run" : "neither Run nor Cancel") << " while the recipe runs";

        // Pressed, Cancel closes the dialog and the recipe sees its stop.
        program_testing::letFooterButtonSettle();
        const auto button = program_testing::footerButtonCentre (*window);
        runTool ({ "xdotool", "mousemove", juce::String (button.x), juce::String (button.y), "click", "1" });

        EXPECT_TRUE (waitUntil ([this] { return log().contains ("loop ended") && log().contains ("recipe finished"); }, 30000)) << log();
        EXPECT_TRUE (waitUntil ([&] { return readFooterButton (program_testing::takeScreenshot (scratch.getChildFile ("screen.png")), *window) == FooterButton::run; }, 30000))
            << "Run comes back once the run has ended";

        process.sendSignal (SIGTERM);
        EXPECT_EQ (process.waitForExit (30000), 0);
    }
}
