#pragma once

#include "app/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The update check's parts on screen: the framework's progress window with
    a Cancel button around a download, and the native save chooser. What they
    show comes from UpdateCheck::Download, which the tests drive headless.

    Message thread; the window runs a modal loop while its thread downloads.
*/
namespace UpdateCheckWindow
{
    /** Shows the progress window until the download ended or the user cancelled it. */
    void runDownloadWithProgress (UpdateCheck::Download& download);

    /** The native save chooser, warning before an existing file is replaced;
        an empty file when the user cancelled. */
    juce::File chooseSaveTarget (const juce::String& title, const juce::File& startFile, const juce::String& pattern);

    /** The services of the running program. */
    UpdateCheck::Services makeServices (AlertPrompt& alerts, DesktopOpener& opener,
                                        std::function<bool()> isJobRunning, bool offline);
}
