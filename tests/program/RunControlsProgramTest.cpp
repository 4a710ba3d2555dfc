// The footer's Run and Cancel under Xvfb, pressed as a careless user does:
// a Return meant for a dialog that has already closed, a second click that
// lands on the button that has just taken the first one's place. Keys reach
// a run only through its dialogs, and a press on a button that appeared a
// moment ago is no press on it.

#include <gtest/gtest.h>

#include "ProgramProcess.h"
#include "ProgramScreen.h"
#include "app/NamedStores.h"
#include "app/ScriptJobList.h"
#include "script/JavascriptLiteral.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "RecipeFixtures.h"

#include <csignal>
#include <sys/stat.h>

namespace
{
    using program_testing::ChildProcess;
    using program_testing::FooterButton;
    using testing_support::LoopbackHttpServer;
    using testing_support::TemporaryFolder;

    using program_testing::waitUntil;

    class RunControlsProgramTest : public testing::Test
    {
    protected:
        RunControlsProgramTest()
        {
            server.addText ("POST", "/time/", "1700000000\n");
            ::chmod (runtime.getFolder().getFullPathName().toRawUTF8(), 0700);

            dataFolder().createDirectory();
            trusted = NamedStores ([this] { return dataFolder(); }, {})
                          .setValue ("spices", "tester-pub", juce::String (recipes_testing::getTestKeys().user.getSpice()));
        }

        void SetUp() override
        {
            ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";
            ASSERT_TRUE (trusted) << "the test publisher could not be trusted";
        }

        juce::File dataFolder() const   { return home.getFolder().getChildFile (".config/korvantix.app_data"); }

        juce::StringArray logTexts() const              { return log.lines(); }
        bool logHas (const juce::String& text) const    { return log.has (text); }
        int countInLog (const juce::String& text) const { return log.count (text); }

        /** A recipe signed by the trusted test publisher; "SIGNAL" in its
            body stands for the path of the file that the test makes to let
            it go on. */
        juce::File writeRecipe (const char* fileName, const std::string& body)
        {
            recipes_testing::RecipeSpec spec;
            spec.title = "Run controls";
            spec.body = juce::String (body).replace ("SIGNAL", toJavascriptStringLiteral (signal.getFullPathName())).toStdString();
            return recipes_testing::writeRecipe (scratch.getChildFile (fileName), spec, recipes_testing::getTestKeys().user);
        }

        std::unique_ptr<ChildProcess> startProgram (const juce::StringArray& arguments)
        {
            juce::StringArray argv { juce::String::fromUTF8 (std::getenv ("KORVANTIX_APP")) };
            argv.addArray (arguments);
            auto process = std::make_unique<ChildProcess> (argv, program_testing::makeProgramEnvironment (home.getFolder(), runtime.getFolder(),
                                                                                                           server.getRoot()), true);
            EXPECT_TRUE (process->isStarted());
            return process;
        }

        /** The press the test is about: two clicks on the footer button, the
            second a quarter of a second after the first, as one xdotool
            command so that nothing of the test's comes between them. */
        static void doubleClickFooter (juce::Rectangle<int> window, int gapMs = 250)
        {
            const auto centre = program_testing::footerButtonCentre (window);
            program_testing::runTool ({ "xdotool", "mousemove", juce::String (centre.x), juce::String (centre.y),
                                        "click", "--repeat", "2", "--delay", juce::String (gapMs), "1" });
        }

        LoopbackHttpServer server;
        TemporaryFolder home, runtime, scratch;
        juce::File signal { scratch.getChildFile ("go on") };
        program_testing::ProgramLog log { dataFolder() };
        bool trusted = false;
    };

    /** Asks once; once answered, ticks until the test lets it go on. */
    const std::string askOnceThenTick = R"JS(
var shown = false;
function dialog_callback(e) { if (e.name == "shown" && !shown) { shown = true; echo("asking"); } }
function main()
{
    var answer = dialog({ "shown": { "type": "timer", "ms": 100 },
                          "question": { "type": "label", "label": "Go on?" },
                          "okay": { "type": "button", "label": "okay", "is_okay": true, "returns": 1 } });
    echo("answered " + answer.returns);

    for (var i = 0; i < 3000 && !isCanceled() && !fileExists(SIGNAL); i++)
        sleepMs(20);

    echo(isCanceled() ? "run cancelled" : "run went on");
}
)JS";

    TEST_F (RunControlsProgramTest, AReturnWithNoDialogOpenNeverReachesTheRun)
    {
        auto program = startProgram ({ writeRecipe ("ask-once.recipe", askOnceThenTick).getFullPathName(), "-run" });
        ASSERT_TRUE (waitUntil ([this] { return logHas ("asking"); }, 60000)) << logTexts().joinIntoString ("\n");

        // Return answers the dialog (it may take a few tries until the window has the keyboard).
        ASSERT_TRUE (program_testing::pressKeysUntil ("Return", [this] { return logHas ("answered 1") || logHas ("run cancelled"); }))
            << logTexts().joinIntoString ("\n");
        ASSERT_TRUE (logHas ("answered 1")) << logTexts().joinIntoString ("\n");

        // The stray Return, then Preferences as a marker: once the settings
        // view covers the footer, the Return before it has been handled.
        auto window = program_testing::findMainWindow();
        ASSERT_TRUE (window.has_value());
        ASSERT_TRUE (program_testing::sendToMainWindow ({ "key", "Return", "ctrl+period" }));
        EXPECT_TRUE (waitUntil ([&]
        {
            return program_testing::readFooterButton (program_testing::takeScreenshot (scratch.getChildFile ("screen.png")), *window)
                       == FooterButton::none;
        })) << "the settings view never showed";

        ASSERT_TRUE (signal.replaceWithText ("go"));
        ASSERT_TRUE (waitUntil ([this] { return logHas ("run went on") || logHas ("run cancelled"); })) << logTexts().joinIntoString ("\n");
        EXPECT_TRUE (logHas ("run went on")) << logTexts().joinIntoString ("\n");

        program->sendSignal (SIGTERM);
        EXPECT_EQ (program->waitForExit (30000), 0);
    }

    /** Runs for that many 20 ms steps unless it is cancelled. */
    std::string runFor (int steps)
    {
        return R"JS(
function main()
{
    echo("run started");
    for (var i = 0; i < )JS" + std::to_string (steps) + R"JS( && !isCanceled(); i++)
        sleepMs(20);
    echo(isCanceled() ? "run cancelled" : "run ended");
}
)JS";
    }

    TEST_F (RunControlsProgramTest, ASecondClickThatLandsOnCancelJustAfterItCameDoesNotCancel)
    {
        // Named without "-run": the recipe is selected and waits for Run.
        auto program = startProgram ({ writeRecipe ("two-seconds.recipe", runFor (100)).getFullPathName() });
        const auto window = program_testing::waitForFooterButton (FooterButton::run, scratch.getFolder());
        ASSERT_TRUE (window.has_value()) << "Run never showed\n" << logTexts().joinIntoString ("\n");
        program_testing::letFooterButtonSettle();

        // The first click starts the run; the second lands on Cancel, which has just taken Run's place.
        doubleClickFooter (*window);

        ASSERT_TRUE (waitUntil ([this] { return logHas ("run ended") || logHas ("run cancelled"); })) << logTexts().joinIntoString ("\n");
        EXPECT_TRUE (logHas ("run ended")) << logTexts().joinIntoString ("\n");
        EXPECT_EQ (countInLog ("run started"), 1);

        program->sendSignal (SIGTERM);
        EXPECT_EQ (program->waitForExit (30000), 0);
    }

    TEST_F (RunControlsProgramTest, ASecondClickThatLandsOnRunJustAfterTheRunEndedStartsNothing)
    {
        const auto recipe = writeRecipe ("until-cancelled.recipe", runFor (3000));

        // The first click cancels, the run ends and Run takes Cancel's place,
        // where the second click is meant to land. On a busy machine the run
        // may still be ending when it comes: it then lands on Cancel, whose
        // second press aborts the run, and the attempt is made again with a
        // longer gap. Every gap stays below the half second in which a press
        // on a button that has just come is ignored, counted from the first
        // click, which comes before the swap.
        bool landedOnRun = false;

        for (const int gapMs : { 250, 350, 450, 450, 450 })
        {
            SCOPED_TRACE ("gap " + std::to_string (gapMs) + " ms");
            dataFolder().getChildFile ("log.txt").deleteFile();

            auto program = startProgram ({ recipe.getFullPathName(), "-run" });
            ASSERT_TRUE (waitUntil ([this] { return logHas ("run started"); }, 60000)) << logTexts().joinIntoString ("\n");
            const auto window = program_testing::waitForFooterButton (FooterButton::cancel, scratch.getFolder());
            ASSERT_TRUE (window.has_value()) << "Cancel never showed\n" << logTexts().joinIntoString ("\n");
            program_testing::letFooterButtonSettle();

            doubleClickFooter (*window, gapMs);
            ASSERT_TRUE (waitUntil ([this] { return logHas ("recipe finished"); })) << logTexts().joinIntoString ("\n");
            const bool secondClickWasACancel = logTexts().joinIntoString ("\n").contains (ScriptJobList::cancelAbortReason);

            // Ctrl+Q ends the program only while no recipe runs: a run the second
            // click had started (a minute long) would keep it open.
            // The keys come after the clicks, so they are handled after them.
            EXPECT_TRUE (program_testing::pressKeysUntil ("ctrl+q", [&] { return ! program->isRunning(); }))
                << "the program did not quit: a new run started\n" << logTexts().joinIntoString ("\n");
            EXPECT_EQ (program->waitForExit (30000), 0);
            EXPECT_EQ (countInLog ("run started"), 1) << logTexts().joinIntoString ("\n");

            if (! secondClickWasACancel)
            {
                EXPECT_TRUE (logHas ("run cancelled")) << logTexts().joinIntoString ("\n");
                landedOnRun = true;
                break;
            }
        }

        EXPECT_TRUE (landedOnRun) << "every second click came while the run was still ending";
    }

    /** Runs until it is cancelled, then ends only once the test lets it:
        Cancel shows for as long as the test needs. */
    const std::string cancelThenWait = R"JS(
function main()
{
    echo("run started");

    for (var i = 0; i < 3000 && !isCanceled(); i++)
        sleepMs(20);

    echo(isCanceled() ? "run cancelled" : "run ended");

    for (var j = 0; j < 3000 && !fileExists(SIGNAL); j++)
        sleepMs(20);

    echo("run let go");
}
)JS";

    // Three quick clicks on Cancel on a machine too busy to keep up: the
    // first ends the run, and the program gets to the later two only after
    // Run has taken Cancel's place, and long after. They were made while
    // Cancel still showed: they start nothing.
    TEST_F (RunControlsProgramTest, QuickClicksOnCancelHandledLateEndTheRunAndStartNoOther)
    {
        auto program = startProgram ({ writeRecipe ("cancel-then-wait.recipe", cancelThenWait).getFullPathName(), "-run" });
        ASSERT_TRUE (waitUntil ([this] { return logHas ("run started"); }, 60000)) << logTexts().joinIntoString ("\n");
        const auto window = program_testing::waitForFooterButton (FooterButton::cancel, scratch.getFolder());
        ASSERT_TRUE (window.has_value()) << "Cancel never showed\n" << logTexts().joinIntoString ("\n");
        program_testing::letFooterButtonSettle();

        const auto button = program_testing::footerButtonCentre (*window);
        program_testing::runTool ({ "xdotool", "mousemove", "--sync", juce::String (button.x), juce::String (button.y), "click", "1" });
        ASSERT_TRUE (waitUntil ([this] { return logHas ("run cancelled"); })) << logTexts().joinIntoString ("\n");

        {
            // The other two clicks, made while the run is still ending and
            // Cancel shows, reach the program only once Run has taken its
            // place: the server holds them, as a busy program leaves them
            // unread, and stamps them with the time they were made.
            program_testing::HeldPointer held;
            ASSERT_TRUE (held.isHolding()) << "the pointer could not be held";
            program_testing::runTool ({ "xdotool", "click", "1", "sleep", "0.15", "click", "1" });

            ASSERT_TRUE (signal.replaceWithText ("go"));
            ASSERT_TRUE (waitUntil ([this] { return logHas ("recipe finished"); })) << logTexts().joinIntoString ("\n");
            ASSERT_TRUE (program_testing::waitForFooterButton (FooterButton::run, scratch.getFolder()).has_value())
                << "Run never came back\n" << logTexts().joinIntoString ("\n");

            // The lateness the test gives the presses on purpose is Run's
            // settling time, counted from the screenshot that showed Run
            // (it came then at the latest): a program that counted that time
            // from when it got to a press, not from when the press was made,
            // would take them for presses on Run.
            program_testing::letFooterButtonSettle();
            held.release();
        }

        // Ctrl+Q ends the program only while no recipe runs: a run a later
        // click had started (a minute long) would keep it open. The keys come
        // after the released clicks, so they are handled after them.
        EXPECT_TRUE (program_testing::pressKeysUntil ("ctrl+q", [&] { return ! program->isRunning(); }))
            << "the program did not quit: a new run started\n" << logTexts().joinIntoString ("\n");
        EXPECT_EQ (program->waitForExit (30000), 0);
        EXPECT_EQ (countInLog ("run started"), 1) << logTexts().joinIntoString ("\n");
        EXPECT_EQ (countInLog ("recipe finished"), 1) << logTexts().joinIntoString ("\n");
    }

    /** Works until the test lets it go on, then asks whether to write copies. */
    const std::string workThenAsk = R"JS(
var shown = false;
function dialog_callback(e) { if (e.name == "shown" && !shown) { shown = true; echo("question shown"); } }
function main()
{
    echo("run started");

    for (var i = 0; i < 3000 && !isCanceled() && !fileExists(SIGNAL); i++)
        sleepMs(20);

    echo("asking");
    var answer = dialog({ "shown": { "type": "timer", "ms": 100 },
                          "question": { "type": "label", "label": "Write corrected copies?" },
                          "okay": { "type": "button", "label": "write copies", "is_okay": true, "returns": 1 },
                          "no": { "type": "button", "label": "no copies", "is_cancel": true, "returns": 0 } });
    echo("answered " + answer.returns);
}
)JS";

    // A Return typed as the run's work ends, on a busy machine: the program
    // builds the question before it gets to the key, which was made before
    // the question was there and answers nothing. Escape, typed once the
    // question shows, does.
    TEST_F (RunControlsProgramTest, AReturnTypedBeforeTheQuestionOpenedNeverAnswersIt)
    {
        auto program = startProgram ({ writeRecipe ("work-then-ask.recipe", workThenAsk).getFullPathName(), "-run" });
        ASSERT_TRUE (waitUntil ([this] { return logHas ("run started"); }, 60000)) << logTexts().joinIntoString ("\n");
        ASSERT_TRUE (program_testing::waitForFooterButton (FooterButton::cancel, scratch.getFolder()).has_value())
            << "Cancel never showed\n" << logTexts().joinIntoString ("\n");

        // The window has the keyboard from here on.
        ASSERT_TRUE (program_testing::sendToMainWindow ({ "key", "shift" }));

        {
            const program_testing::BusyCore busy (*program);
            ASSERT_TRUE (signal.replaceWithText ("go"));
            ASSERT_TRUE (waitUntil ([this] { return logHas ("asking"); }, 60000)) << logTexts().joinIntoString ("\n");

            // Typed while the program is held, right after the run asked and
            // before the program, held and then slow, has built the question.
            program->sendSignal (SIGSTOP);
            program_testing::runTool ({ "xdotool", "key", "Return" });
            program->sendSignal (SIGCONT);

            ASSERT_TRUE (waitUntil ([this] { return logHas ("question shown") || logHas ("answered 1"); }, 120000))
                << logTexts().joinIntoString ("\n");
        }

        EXPECT_TRUE (program_testing::pressKeysUntil ("Escape", [this] { return logHas ("answered 0") || logHas ("answered 1"); }))
            << logTexts().joinIntoString ("\n");
        EXPECT_TRUE (logHas ("answered 0")) << logTexts().joinIntoString ("\n");
        EXPECT_FALSE (logHas ("answered 1")) << "the Return typed before the question answered it\n" << logTexts().joinIntoString ("\n");

        program->sendSignal (SIGTERM);
        EXPECT_EQ (program->waitForExit (30000), 0);
    }
}
