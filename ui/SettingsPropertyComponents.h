#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/ListenerArray.h"
#include "platform/DesktopOpener.h"
#include "ui/SettingsComponentListener.h"
#include "ui/SettingsPrompts.h"

/*  The four kinds of rows of the settings view. A row never touches a store
    or the application: it reports through its listeners (the settings view).

    A row's prompts answer later, and the settings view may rebuild its rows
    meanwhile only when no prompt is open; each row still checks that it is
    alive before it uses itself after an answer.

    Message thread only.
*/

/** A row with one action button; the row name names the action. */
class SettingsButtonPropertyComponent : public juce::ButtonPropertyComponent
{
public:
    SettingsButtonPropertyComponent (const juce::String& rowName, const juce::String& text);

    void resized() override;
    void buttonClicked() override;
    juce::String getButtonText() const override      { return buttonText; }

    ListenerArray<SettingsComponentListener> listeners;
    /** What the button shows; call refresh after changing it. */
    juce::String buttonText;
};

/** Install, Uninstall and Update for one tool through its installer recipe.

    The buttons show what the stores said when the row was built, all disabled
    while a job runs; after a confirmed action all three stay disabled until
    the settings view rebuilds the row from the stores. */
class InstallerPropertyComponent : public juce::PropertyComponent,
                                   private juce::Button::Listener
{
public:
    InstallerPropertyComponent (const juce::String& title, const juce::String& tool, bool installed,
                                bool jobRunning, SettingsPrompts& prompts);
    ~InstallerPropertyComponent() override;

    void resized() override;
    void refresh() override {}

    juce::Button& getInstallButton() noexcept        { return *installButton; }
    juce::Button& getUninstallButton() noexcept      { return *uninstallButton; }
    juce::Button& getUpdateButton() noexcept         { return *updateButton; }

    ListenerArray<SettingsComponentListener> listeners;

private:
    void buttonClicked (juce::Button*) override;

    std::unique_ptr<juce::TextButton> installButton, uninstallButton, updateButton;
    juce::String toolName;
    SettingsPrompts& prompts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerPropertyComponent)
};

/** One allowed folder or tool: its path (chosen, never typed), a show button
    and a remove button. */
class FilenamePropertyComponent : public juce::PropertyComponent,
                                  private juce::FilenameComponentListener,
                                  private juce::Button::Listener
{
public:
    FilenamePropertyComponent (const juce::String& store, const juce::String& rowName, const juce::File& current,
                               bool chooseFolders, const juce::String& pattern, const juce::String& suffix,
                               const juce::String& emptyText, SettingsPrompts& prompts, DesktopOpener& opener);
    ~FilenamePropertyComponent() override;

    void resized() override;
    void refresh() override {}

    juce::FilenameComponent& getFilenameComponent() noexcept    { return *filenameComponent; }
    juce::Button& getShowButton() noexcept                      { return *showButton; }
    juce::Button& getRemoveButton() noexcept                    { return *removeButton; }

    ListenerArray<SettingsComponentListener> listeners;

private:
    void filenameComponentChanged (juce::FilenameComponent*) override;
    void buttonClicked (juce::Button*) override;

    std::unique_ptr<juce::FilenameComponent> filenameComponent;
    std::unique_ptr<juce::TextButton> removeButton, showButton;
    juce::String storeName;
    SettingsPrompts& prompts;
    DesktopOpener& opener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilenamePropertyComponent)
};

/** One trusted publisher key (read-only) or global variable (editable) with a
    remove button. An edit only changes the row's own value and informs the
    text listeners; the settings view writes the store. */
class VarPropertyComponent : public juce::TextPropertyComponent,
                             private juce::Button::Listener
{
public:
    VarPropertyComponent (const juce::String& store, const juce::String& rowName, const juce::var& value,
                          int maxChars, bool editable, SettingsPrompts& prompts);
    ~VarPropertyComponent() override;

    void resized() override;

    /** True while the user is typing in the row. */
    bool isBeingEdited() const;
    juce::Label& getLabel() const;
    juce::Button& getRemoveButton() noexcept          { return *removeButton; }

    ListenerArray<SettingsComponentListener> listeners;

private:
    void buttonClicked (juce::Button*) override;

    std::unique_ptr<juce::TextButton> removeButton;
    juce::String storeName;
    juce::Value ownValue;
    SettingsPrompts& prompts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarPropertyComponent)
};

/** The remove question of the folder, tool and text rows. */
juce::String makeRemoveQuestion (const juce::String& rowName);
