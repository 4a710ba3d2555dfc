#pragma once

#include <juce_core/juce_core.h>

/** How the application drives the dialog view. Implemented by DialogComponent
    only; every operation has an empty default.

    Threads: showDialog and the file-chooser operations are called on the job
    pool's worker thread and block it until the view (on the message thread)
    has answered or its timer has stopped; closeDialog may come from any
    thread; showTwoButtonLayout is for the message thread. A request that ends
    without an answer (the view stopped, or it came on the message thread)
    leaves a void result, never an earlier dialog's.
*/
class DialogComponentListener
{
public:
    /** The callback name under which the permission gate shows its prompts.
        A dialog under this name delivers no events, so no script code runs
        while it is open and nothing can change it; it is no function name a
        script could declare. Requests under it that cannot be shown as a new
        dialog of their own are left unanswered. */
    static constexpr const char* promptCallbackName = "(permission prompt)";

    /** The callback name under which the script host, aborting inside a
        dialog callback, announces its alert: the one request from a callback
        that ends the open dialog rather than updating it. */
    static constexpr const char* abortAlertCallbackName = "(abort alert)";

    virtual ~DialogComponentListener() = default;

    virtual void showDialog (const juce::String& /*title*/, const juce::String& /*message*/, const juce::String& /*icon*/,
                             const juce::var& /*form*/, const juce::String& /*callbackName*/, juce::var& /*result*/) {}
    virtual void openFileDialog (const juce::String& /*title*/, const juce::String& /*startFolder*/,
                                 const juce::String& /*extensions*/, juce::String& /*result*/) {}
    virtual void saveFileDialog (const juce::String& /*title*/, const juce::String& /*startFolder*/,
                                 const juce::String& /*extensions*/, juce::String& /*result*/) {}
    virtual void openFolderDialog (const juce::String& /*title*/, const juce::String& /*startFolder*/, juce::String& /*result*/) {}
    virtual void openFilesFoldersDialog (const juce::String& /*title*/, const juce::String& /*startFolder*/,
                                         const juce::String& /*extensions*/, juce::var& /*result*/) {}
    virtual void closeDialog() {}
    virtual void showTwoButtonLayout (const juce::String& /*text*/, const juce::String& /*button1*/, const juce::String& /*button2*/) {}
};
