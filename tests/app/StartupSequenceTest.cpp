/*
 * Drives StartupSequence by hand in place of a timer and records which steps ran and in which
 * tick. The fourth step needs no worker and runs on the first tick; the first three wait until the
 * worker has ended, then run in order within one tick, ahead of the fourth if it is still due. No
 * step runs twice, and an empty one is skipped.
 */
#include <gtest/gtest.h>

#include "app/StartupSequence.h"
#include "support/JucePrinters.h"

namespace
{
    class StartupSequenceTest : public testing::Test
    {
    protected:
        std::function<void()> note (const char* name)
        {
            // The tick number is read when the step runs, not when it is made, so "reset@3" means
            // reset ran in the third tick.
            return [this, name] { taken.add (juce::String (name) + "@" + juce::String (tickNumber)); };
        }

        void tick (bool workerHasEnded)
        {
            ++tickNumber;
            sequence.tick (workerHasEnded);
        }

        juce::StringArray taken;
        int tickNumber = 0;
        StartupSequence sequence { { note ("reset"), note ("update"), note ("cookbook"), note ("package") } };
    };

    TEST_F (StartupSequenceTest, ThePackageSyncRunsOnTheFirstTickWhileTheWorkerIsBusy)
    {
        tick (false);
        tick (false);

        EXPECT_EQ (taken, juce::StringArray ("package@1"));
        EXPECT_FALSE (sequence.isComplete());
    }

    TEST_F (StartupSequenceTest, TheOtherStepsWaitForTheWorkerThenRunOnceInOrderWithinOneTick)
    {
        tick (false);
        tick (false);
        tick (true);
        tick (true);
        tick (false);

        EXPECT_EQ (taken, juce::StringArray ({ "package@1", "reset@3", "update@3", "cookbook@3" }));
        EXPECT_TRUE (sequence.isComplete());
    }

    TEST_F (StartupSequenceTest, AWorkerThatEndedBeforeTheFirstTickRunsEverythingThen)
    {
        tick (true);
        tick (true);

        EXPECT_EQ (taken, juce::StringArray ({ "reset@1", "update@1", "cookbook@1", "package@1" }));
    }

    TEST_F (StartupSequenceTest, AStepThatTicksAgainFromInsideIsNotEnteredTwice)
    {
        // The update check shows modal prompts, whose loops keep the timer ticking.
        StartupSequence* self = nullptr;
        // The step reaches its own sequence through self, which is set before the first tick. The
        // nested tick must not start "update" again, or it would recurse without end.
        StartupSequence reentrant { { note ("reset"), [&] { note ("update")(); self->tick (true); }, note ("cookbook"), {} } };
        self = &reentrant;

        ++tickNumber;
        reentrant.tick (true);

        EXPECT_EQ (taken, juce::StringArray ({ "reset@1", "update@1", "cookbook@1" }));
        EXPECT_TRUE (reentrant.isComplete());
    }

    TEST_F (StartupSequenceTest, MissingStepsArePassedOver)
    {
        StartupSequence partial { { note ("reset"), {}, note ("cookbook"), {} } };

        partial.tick (true);
        partial.tick (true);

        // The number stays 0 because partial is ticked directly, past the fixture's counting tick.
        EXPECT_EQ (taken, juce::StringArray ({ "reset@0", "cookbook@0" }));
        EXPECT_TRUE (partial.isComplete());
    }
}
