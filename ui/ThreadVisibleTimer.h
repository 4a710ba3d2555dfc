#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/** A juce::Timer whose running state other threads may ask for. A worker that
    waits for a view "while its timer runs" cannot read juce::Timer's own
    state: that is a plain field which startTimer and stopTimer write on the
    message thread. This class keeps an atomic flag beside it.

    startTimer, stopTimer and isTimerRunning hide the base class's: call them
    through this class or the view (as everything does), never through a
    juce::Timer reference, or the flag falls out of step.

    Threads: startTimer and stopTimer on the message thread; isTimerRunning on
    any thread.
*/
class ThreadVisibleTimer : public juce::Timer
{
public:
    void startTimer (int intervalMs)
    {
        running.store (true);
        juce::Timer::startTimer (intervalMs);
    }

    void stopTimer()
    {
        juce::Timer::stopTimer();
        running.store (false);
    }

    bool isTimerRunning() const noexcept        { return running.load(); }

private:
    std::atomic<bool> running { false };
};
