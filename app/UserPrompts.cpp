/*
 * Answers the two prompt interfaces with JUCE's own modal dialogs.
 */
#include "app/UserPrompts.h"

juce::Array<juce::File> NativeFileChooserPrompt::chooseFilesAndFolders (const juce::String& title,
                                                                        const juce::File& startFolder,
                                                                        const juce::String& pattern)
{
    // An empty pattern becomes *, so that no file is filtered out.
    juce::FileChooser chooser (title, startFolder, pattern.isEmpty() ? juce::String ("*") : pattern);

    // False means the user cancelled, which callers see as an empty array.
    if (! chooser.browseForMultipleFilesOrDirectories())
        return {};

    return chooser.getResults();
}

void NativeAlertPrompt::showInformation (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, title, message);
}
