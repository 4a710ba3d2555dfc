#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The modal questions the application itself puts to the user, behind small
    interfaces so that tests answer them. The program uses the native ones.

    Message thread only: each call runs a modal loop until the user answers.
*/
class FileChooserPrompt
{
public:
    virtual ~FileChooserPrompt() = default;

    /** Lets the user pick several files and folders; the chosen items in the
        chooser's order, empty when the user cancelled. */
    virtual juce::Array<juce::File> chooseFilesAndFolders (const juce::String& title,
                                                           const juce::File& startFolder,
                                                           const juce::String& pattern) = 0;
};

class AlertPrompt
{
public:
    virtual ~AlertPrompt() = default;

    enum class Icon { info, warning, question };

    /** A one-button information message. */
    virtual void showInformation (const juce::String& title, const juce::String& message) = 0;

    /** A one-button message. With an empty button text the button is the
        framework's default one; a named button answers the Return key and
        holds the keyboard focus. */
    virtual void showMessage (Icon icon, const juce::String& title, const juce::String& message,
                              const juce::String& buttonText = {}) = 0;

    /** An OK/Cancel question answered with Return or Escape; empty button
        texts take the framework's "OK" and "Cancel". True for OK. */
    virtual bool askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                              const juce::String& okText = {}, const juce::String& cancelText = {}) = 0;
};

/** Passes every alert on to the prompt it points at, so that the owner's
    alerts can be answered by another prompt (a test's) after construction. */
class AlertPromptRouter : public AlertPrompt
{
public:
    explicit AlertPromptRouter (AlertPrompt& initial) noexcept : target (&initial) {}

    void setTarget (AlertPrompt& prompt) noexcept   { target = &prompt; }

    void showInformation (const juce::String& title, const juce::String& message) override
    {
        target->showInformation (title, message);
    }

    void showMessage (Icon icon, const juce::String& title, const juce::String& message,
                      const juce::String& buttonText) override
    {
        target->showMessage (icon, title, message, buttonText);
    }

    bool askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText) override
    {
        return target->askOkCancel (icon, title, message, okText, cancelText);
    }

private:
    AlertPrompt* target;
};

/** The framework's file chooser (the desktop's own dialog where one exists). */
class NativeFileChooserPrompt : public FileChooserPrompt
{
public:
    juce::Array<juce::File> chooseFilesAndFolders (const juce::String& title, const juce::File& startFolder,
                                                   const juce::String& pattern) override;
};

/** The framework's alert window. */
class NativeAlertPrompt : public AlertPrompt
{
public:
    void showInformation (const juce::String& title, const juce::String& message) override;
    void showMessage (Icon icon, const juce::String& title, const juce::String& message,
                      const juce::String& buttonText) override;
    bool askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText) override;
};
