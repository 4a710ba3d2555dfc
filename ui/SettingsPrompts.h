#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The questions, messages and file choosers of the settings view, behind a
    small interface so that tests answer them. Every call returns at once; the
    answer arrives later through the callback, on the message thread, unless
    the prompts object was destroyed first (then it never arrives).

    Callers must not assume that whatever started a prompt still exists when
    its answer comes: the settings view's rows check that they are alive.

    Message thread only.
*/
class SettingsPrompts
{
public:
    virtual ~SettingsPrompts() = default;

    enum class Answer { cancel = 0, ok = 1, stop = 2 };

    struct TextField
    {
        juce::String name, label, text;
    };

    using TextCallback = std::function<void (Answer, const juce::StringArray& values)>;

    /** A question with text fields (their answers in the fields' order), text
        blocks below them, and OK/Cancel, plus "Stop" when offerStop is set. */
    virtual void askForText (const juce::String& title, const juce::String& message,
                             const std::vector<TextField>& fields, const juce::StringArray& notes,
                             bool offerStop, TextCallback callback) = 0;

    /** An OK/Cancel question; true for OK. */
    virtual void askOkCancel (const juce::String& title, const juce::String& message,
                              std::function<void (bool)> callback) = 0;

    /** A one-button message. */
    virtual void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) = 0;

    /** A file or folder chooser; the callback gets the empty juce::File after Cancel. */
    virtual void chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                             bool folders, std::function<void (const juce::File&)> callback) = 0;
};

/** The real prompts: JUCE's AlertWindow in an asynchronous modal state and
    JUCE's own file chooser, launched asynchronously and owned here. */
class AlertWindowSettingsPrompts : public SettingsPrompts
{
public:
    AlertWindowSettingsPrompts();
    ~AlertWindowSettingsPrompts() override;

    void askForText (const juce::String& title, const juce::String& message, const std::vector<TextField>& fields,
                     const juce::StringArray& notes, bool offerStop, TextCallback callback) override;
    void askOkCancel (const juce::String& title, const juce::String& message, std::function<void (bool)> callback) override;
    void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override;
    void chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                     bool folders, std::function<void (const juce::File&)> callback) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
    // Answers that come after this object went are dropped.
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (AlertWindowSettingsPrompts)
};

/** Passes every prompt to another one and counts those whose answer has not
    come yet, so that the settings view can hold back a rebuild meanwhile. */
class TrackingSettingsPrompts : public SettingsPrompts
{
public:
    explicit TrackingSettingsPrompts (SettingsPrompts& initialTarget) noexcept : target (&initialTarget) {}

    void setTarget (SettingsPrompts& newTarget) noexcept     { target = &newTarget; }
    int getNumOpenPrompts() const noexcept                   { return *open; }

    void askForText (const juce::String& title, const juce::String& message, const std::vector<TextField>& fields,
                     const juce::StringArray& notes, bool offerStop, TextCallback callback) override;
    void askOkCancel (const juce::String& title, const juce::String& message, std::function<void (bool)> callback) override;
    void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override;
    void chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                     bool folders, std::function<void (const juce::File&)> callback) override;

private:
    /** Counts one prompt open until the returned guard is released. */
    std::shared_ptr<void> openOne();

    SettingsPrompts* target;
    std::shared_ptr<int> open = std::make_shared<int> (0);
};
