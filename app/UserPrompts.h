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

    /** A one-button information message. */
    virtual void showInformation (const juce::String& title, const juce::String& message) = 0;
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
};
