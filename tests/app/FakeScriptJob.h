#pragma once

#include "app/ListenerArray.h"
#include "script/ScriptJob.h"

#include <atomic>
#include <memory>

namespace testing_support
{
    /** A job that behaves as a test tells it: it ends at once, runs until it
        is stopped, runs until it is aborted, or runs until the test releases it
        whatever it is told. It notes its deletion in a flag that outlives it. */
    class FakeScriptJob : public ScriptJob, public CoreJSListener
    {
    public:
        enum class Behaviour { endAtOnce, runUntilStopped, runUntilAborted, runUntilReleased };

        FakeScriptJob (Behaviour behaviourToUse, AppListener& application)
            : ScriptJob ("fake"), behaviour (behaviourToUse)
        {
            appListeners.add (&application);
        }

        ~FakeScriptJob() override       { deleted->store (true); }

        JobStatus runJob() override
        {
            markStarted();

            while (! released.load())
            {
                if (behaviour == Behaviour::endAtOnce
                    || (behaviour == Behaviour::runUntilStopped && shouldExit())
                    || (behaviour == Behaviour::runUntilAborted && aborted.load()))
                    break;

                juce::Thread::sleep (1);
            }

            return jobHasFinished;
        }

        CoreJSListener* getScriptListener() noexcept override   { return this; }
        void removeAppListener (AppListener* listener) override { appListeners.remove (listener); }
        void abort (const juce::String& reason) override        { abortReason = reason; aborted.store (true); }

        const Behaviour behaviour;
        ListenerArray<AppListener> appListeners;
        std::shared_ptr<std::atomic<bool>> deleted = std::make_shared<std::atomic<bool>> (false);
        std::atomic<bool> released { false }, aborted { false };
        juce::String abortReason;
    };
}
