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

    /** Calls a function the recipe itself declares with these arguments, as
        evaluate does with the call written out. The arguments reach the
        function as they are: nothing is written as script text and read
        again, which a call made after every block of a long file cannot
        afford. By default the call is written out (writeCall) and evaluated. */
    virtual void callFunction (const juce::String& name, const juce::Array<juce::var>& arguments, juce::var& result)
    {
        evaluate (writeCall (name, arguments), result);
    }

    /** The script text of a call: texts as string literals, numbers with six
        significant digits, anything else as a value literal. */
    static juce::String writeCall (const juce::String& name, const juce::Array<juce::var>& arguments);

    /** Whether the job's script is running now (between start and finish);
        the dialog view gives a dialog to the job that asked for it. */
    virtual bool isRunningScript() const { return false; }

    /** Logs, alerts and stops the run. */
    virtual void abort (const juce::String& /*reason*/) {}
};
