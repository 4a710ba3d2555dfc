#pragma once

#include <juce_core/juce_core.h>

/** The way back into a running script job. CoreJS is its only implementer;
    the defaults do nothing.

    Threads: evaluate is called on the job's worker thread from inside a
    native call (level-engine progress, tool output) and on the message thread
    by the dialog view while the worker waits inside "dialog"; the interpreter
    never runs on two threads at once. abort is called on the worker thread.
*/
class CoreJSListener
{
public:
    virtual ~CoreJSListener() = default;

    /** Evaluates a call of a function the recipe itself declares; result
        receives its value (void when nothing was evaluated). */
    virtual void evaluate (const juce::String& /*code*/, juce::var& /*result*/) {}

    /** Whether the job's script is running now (between start and finish);
        the dialog view gives a dialog to the job that asked for it. */
    virtual bool isRunningScript() const { return false; }

    /** Logs, alerts and stops the run. */
    virtual void abort (const juce::String& /*reason*/) {}
};
