#include "app/UserPrompts.h"

juce::Array<juce::File> NativeFileChooserPrompt::chooseFilesAndFolders (const juce::String& title,
                                                                        const juce::File& startFolder,
                                                                        const juce::String& pattern)
{
    juce::FileChooser chooser (title, startFolder, pattern.isEmpty() ? juce::String ("*") : pattern);

    if (! chooser.browseForMultipleFilesOrDirectories())
        return {};

    return chooser.getResults();
}

void NativeAlertPrompt::showInformation (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, title, message);
}

namespace
{
    juce::MessageBoxIconType toIconType (AlertPrompt::Icon icon)
    {
        switch (icon)
        {
            case AlertPrompt::Icon::warning:  return juce::MessageBoxIconType::WarningIcon;
            case AlertPrompt::Icon::question: return juce::MessageBoxIconType::QuestionIcon;
            case AlertPrompt::Icon::info:     break;
        }

        return juce::MessageBoxIconType::InfoIcon;
    }
}

void NativeAlertPrompt::showMessage (Icon icon, const juce::String& title, const juce::String& message,
                                     const juce::String& buttonText)
{
    if (buttonText.isEmpty())
    {
        juce::AlertWindow::showMessageBox (toIconType (icon), title, message);
        return;
    }

    juce::AlertWindow window (title, message, toIconType (icon));
    window.addButton (buttonText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.enterModalState (true);

    for (auto* child : window.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->setWantsKeyboardFocus (true);
            button->grabKeyboardFocus();
            break;
        }
    }

    window.runModalLoop();
}

bool NativeAlertPrompt::askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                                     const juce::String& okText, const juce::String& cancelText)
{
    return juce::AlertWindow::showOkCancelBox (toIconType (icon), title, message, okText, cancelText, nullptr, nullptr);
}
