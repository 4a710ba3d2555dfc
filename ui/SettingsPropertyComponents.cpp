/*
 * Builds and lays out the rows of the settings view and turns clicks and chosen files into calls
 * on each row's listeners. Removing an entry or running an installer action first goes through an
 * asynchronous question, whose callback holds the row by a SafePointer because the row may be
 * deleted before the answer. The rows keep no link to a store: they pass on the store name they
 * were given, and the show button asks the listeners for the stored path.
 */
#include "ui/SettingsPropertyComponents.h"

namespace
{
    // Width in pixels kept free for the row's name. The installer row has the same 200 written out
    // in its own resized, so change both together.
    constexpr int labelWidth = 200;

    // The caller must keep the returned pointer, since a JUCE parent does not own its children.
    // The name is the component's name, not the shown text. The button is added behind the
    // existing children, which getLabel relies on.
    std::unique_ptr<juce::TextButton> makeButton (juce::Component& owner, juce::Button::Listener& listener,
                                                  const juce::String& name, const juce::String& text,
                                                  const juce::String& tooltip = {})
    {
        auto button = std::make_unique<juce::TextButton> (name);
        button->setButtonText (text);
        button->setTooltip (tooltip);
        button->addListener (&listener);
        owner.addAndMakeVisible (*button);
        return button;
    }

    /** Asks the remove question and, on OK, tells the row's listeners, if the row is still there. */
    template <typename Row>
    void confirmRemove (Row& row, SettingsPrompts& prompts, const juce::String& store)
    {
        // Name and store are captured as copies, so the callback needs the row itself only for its
        // listeners, and only after the SafePointer has been tested.
        juce::Component::SafePointer<Row> safeRow (&row);
        const auto rowName = row.getName();

        prompts.askOkCancel ("korvantix.app", makeRemoveQuestion (rowName), [safeRow, store, rowName] (bool ok)
        {
            if (ok && safeRow != nullptr)
                safeRow->listeners.call ([&] (SettingsComponentListener& l) { l.removeStoreValue (store, rowName); });
        });
    }
}

juce::String makeRemoveQuestion (const juce::String& rowName)
{
    return "Remove '" + rowName + "'?";
}

//==============================================================================
SettingsButtonPropertyComponent::SettingsButtonPropertyComponent (const juce::String& rowName, const juce::String& text)
    : juce::ButtonPropertyComponent (rowName, true), buttonText (text)
{
    // The framework's refresh fetches the text through getButtonText, so it can only run once
    // buttonText has been set.
    refresh();
}

// The width depends on the shown text, not on the row's name: 70 pixels if it starts with
// "INTERNAL_", otherwise 250.
void SettingsButtonPropertyComponent::resized()
{
    // The only child is the framework's button.
    if (auto* button = getChildComponent (0))
        button->setBounds (labelWidth, 0, buttonText.startsWith ("INTERNAL_") ? 70 : 250, getHeight());
}

void SettingsButtonPropertyComponent::buttonClicked()
{
    // The action is the row's name; changing buttonText does not change what is sent.
    const auto action = getName();
    listeners.call ([&] (SettingsComponentListener& l) { l.handleSettingsAction (action); });
}

//==============================================================================
InstallerPropertyComponent::InstallerPropertyComponent (const juce::String& title, const juce::String& tool,
                                                        bool installed, bool jobRunning, SettingsPrompts& promptsToUse)
    : juce::PropertyComponent (title), toolName (tool), prompts (promptsToUse)
{
    installButton = makeButton (*this, *this, "installButton", "Install");
    uninstallButton = makeButton (*this, *this, "uninstallButton", "Uninstall");
    updateButton = makeButton (*this, *this, "updateButton", "Update");

    // Without a running job, a tool that is not installed offers only Install, and an installed
    // one offers Uninstall and Update.
    installButton->setEnabled (! jobRunning && ! installed);
    uninstallButton->setEnabled (! jobRunning && installed);
    updateButton->setEnabled (! jobRunning && installed);
}

InstallerPropertyComponent::~InstallerPropertyComponent() = default;

void InstallerPropertyComponent::resized()
{
    installButton->setBounds (200, 0, 100, getHeight());
    uninstallButton->setBounds (300, 0, 100, getHeight());
    updateButton->setBounds (400, 0, 100, getHeight());
}

void InstallerPropertyComponent::buttonClicked (juce::Button* button)
{
    // Ties each button to the verb of its question and the prefix of its action. For a tool "abc",
    // Install asks "Install 'abc'?" and sends "INTERNAL_Install_abc"; whatever handles the action
    // depends on these prefixes.
    struct Choice { juce::Button* button; const char* verb; const char* prefix; };
    const Choice choices[] =
    {
        { installButton.get(),   "Install",   "INTERNAL_Install_" },
        { uninstallButton.get(), "Uninstall", "INTERNAL_Uninstall_" },
        { updateButton.get(),    "Update",    "INTERNAL_Update_" }
    };

    for (auto& choice : choices)
    {
        if (choice.button != button)
            continue;

        juce::Component::SafePointer<InstallerPropertyComponent> safeRow (this);
        const auto action = choice.prefix + toolName;

        prompts.askOkCancel (getName(), juce::String (choice.verb) + " '" + toolName + "'?", [safeRow, action] (bool ok)
        {
            if (! ok || safeRow == nullptr)
                return;

            // Nothing is known until the job has run: the row waits for the
            // rebuild that shows what the stores say then.
            for (auto* b : { safeRow->installButton.get(), safeRow->uninstallButton.get(), safeRow->updateButton.get() })
                b->setEnabled (false);

            // Comes after the disabling, so a second click cannot start another question while the
            // action is handled, and the callback does not touch the buttons after the listeners
            // have run.
            safeRow->listeners.call ([&] (SettingsComponentListener& l) { l.handleSettingsAction (action); });
        });
    }
}

//==============================================================================
FilenamePropertyComponent::FilenamePropertyComponent (const juce::String& store, const juce::String& rowName,
                                                      const juce::File& current, bool chooseFolders,
                                                      const juce::String& pattern, const juce::String& suffix,
                                                      const juce::String& emptyText, SettingsPrompts& promptsToUse,
                                                      DesktopOpener& openerToUse)
    : juce::PropertyComponent (rowName), storeName (store), prompts (promptsToUse), opener (openerToUse)
{
    // The three flags mean that the path cannot be typed, that folders or files are chosen, and
    // that the dialog is for opening, not saving.
    filenameComponent = std::make_unique<juce::FilenameComponent> ("File", current, false, chooseFolders, false,
                                                                   pattern, suffix, emptyText);
    // Added after the current file was passed to the constructor, so building a row does not
    // report a change to the store.
    filenameComponent->addListener (this);
    addAndMakeVisible (*filenameComponent);

    removeButton = makeButton (*this, *this, "FilePropRemove", "X", "Remove");
    showButton = makeButton (*this, *this, "FilePropShow", "show", "Show in file manager");
}

FilenamePropertyComponent::~FilenamePropertyComponent()
{
    // Detaches the row before its members are destroyed, so the file field never holds a listener
    // that is half gone.
    filenameComponent->removeListener (this);
}

void FilenamePropertyComponent::resized()
{
    // The field takes what the label and two 50 pixel buttons leave. With a width of 600 it spans
    // 200 to 500, show 500 to 550 and remove 550 to 600.
    const auto w = getWidth();
    filenameComponent->setBounds (labelWidth, 0, w - 300, getHeight());
    showButton->setBounds (w - 100, 0, 50, getHeight());
    removeButton->setBounds (w - 50, 0, 50, getHeight());
}

// Reports a newly chosen path. When the settings view shows a stored value it sets the file
// without notification, so that does not come back here as another write.
void FilenamePropertyComponent::filenameComponentChanged (juce::FilenameComponent*)
{
    const auto rowName = getName();
    const auto path = filenameComponent->getCurrentFile().getFullPathName();
    listeners.call ([&] (SettingsComponentListener& l) { l.setStoreValue (storeName, rowName, path); });
}

void FilenamePropertyComponent::buttonClicked (juce::Button* button)
{
    if (button == removeButton.get())
    {
        confirmRemove (*this, prompts, storeName);
        return;
    }

    if (button != showButton.get())
        return;

    // Filled in by the listeners and left empty if none has the entry. An empty or relative text
    // ends the click below, before a juce::File is made from it, because JUCE expects an absolute
    // path there.
    juce::String stored;
    const auto rowName = getName();
    listeners.call ([&] (SettingsComponentListener& l) { l.getStoreValue (storeName, rowName, stored); });

    if (! juce::File::isAbsolutePath (stored))
        return;

    // A folder is opened itself, a file by opening the folder that holds it;
    // both through xdg-open with an argument vector, never a shell.
    const juce::File target (stored);

    // A path that no longer exists matches neither case, and the click does nothing.
    if (target.existsAsFile())
        opener.revealFile (target);
    else if (target.isDirectory())
        opener.openPath (target);
}

//==============================================================================
VarPropertyComponent::VarPropertyComponent (const juce::String& store, const juce::String& rowName,
                                            const juce::var& value, int maxChars, bool editable,
                                            SettingsPrompts& promptsToUse)
    : juce::TextPropertyComponent (rowName, maxChars, false, editable),
      storeName (store), ownValue (value.toString()), prompts (promptsToUse)
{
    // Makes the framework's text use ownValue as its source, so typing and setText both change
    // this row's own value. The value is turned into a string first, so a number is edited as
    // text.
    getValue().referTo (ownValue);
    removeButton = makeButton (*this, *this, "FilePropRemove", "X");
}

VarPropertyComponent::~VarPropertyComponent() = default;

// Child 0 must stay the framework's label, as the cast result is used without a test. The remove
// button is added later and so comes after it.
juce::Label& VarPropertyComponent::getLabel() const
{
    // The framework's text part is the row's first child.
    return *dynamic_cast<juce::Label*> (getChildComponent (0));
}

bool VarPropertyComponent::isBeingEdited() const
{
    return getLabel().isBeingEdited();
}

void VarPropertyComponent::resized()
{
    // The label ends where the remove button begins: with a width of 600 it spans 200 to 550.
    const auto w = getWidth();
    getLabel().setBounds (labelWidth, 0, w - 250, getHeight());
    removeButton->setBounds (w - 50, 0, 50, getHeight());
}

void VarPropertyComponent::buttonClicked (juce::Button* button)
{
    // Only removal is reported through listeners here; edits reach the settings view as text
    // changes of the framework's component.
    if (button == removeButton.get())
        confirmRemove (*this, prompts, storeName);
}
