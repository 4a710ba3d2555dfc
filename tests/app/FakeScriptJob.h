#pragma once

#include "app/ListenerArray.h"
#include "script/ScriptJob.h"

#include <atomic>
#include <functional>
#include <memory>

namespace testing_support
{
    /** A job that behaves as a test tells it: it ends at once, runs until it
        is stopped, runs until it is aborted, or runs until the test releases it
        whatever it is told. With reportsWhileRunning it keeps calling its
        application listeners meanwhile, as a script does. It notes its deletion in a flag that
        outlives it; onDetach runs when the list takes a listener out. */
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

                if (reportsWhileRunning)
                    appListeners.call ([] (AppListener& l) { l.setProgress (50.0); });

                ++loops;
                juce::Thread::sleep (1);
            }

            return jobHasFinished;
        }

        CoreJSListener* getScriptListener() noexcept override   { return this; }
        bool removeAppListener (AppListener* listener, int timeoutMs) override
        {
            if (onDetach != nullptr)
                onDetach();

            return appListeners.removeWithin (listener, timeoutMs);
        }
        void abort (const juce::String& reason) override        { abortReason = reason; aborted.store (true); }

        const Behaviour behaviour;
        LockedListenerArray<AppListener> appListeners;
        std::function<void()> onDetach;
        std::shared_ptr<std::atomic<bool>> deleted = std::make_shared<std::atomic<bool>> (false);
        std::atomic<bool> released { false }, aborted { false }, reportsWhileRunning { false };
        std::atomic<int> loops { 0 };
        juce::String abortReason;
    };
}
