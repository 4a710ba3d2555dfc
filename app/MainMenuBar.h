#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's command target and menu model. It registers the
    command table with the application's command manager (whose key mappings
    make the default keys work), answers each command's state, and hands every
    performed command to its listeners as AppListener::performMenuCommand. Its
    one menu, "File", is the command popup.

    The main window owns it and keeps it hidden: it is never shown; the
    commands are reached through the popup and the keys. It also carries two
    pieces of state others read: the selected recipe's file and the debug-mode
    ("Monitor") flag.

    Message thread only.
*/
class MainMenuBar : public juce::Component,
                    public juce::ApplicationCommandTarget,
                    public juce::MenuBarModel
{
public:
    explicit MainMenuBar (juce::ApplicationCommandManager& commandManager);
    ~MainMenuBar() override;

    /** Adds a listener (not null, not twice) and reads the debug mode from
        the setting "debugModeOn" through it. */
    void addListener (AppListener* listener);

    void resized() override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int, int) override {}

    /** Lists every "*.recipe" below the recipes folder, sorted by full path ignoring case. */
    void scanRecipeFiles();

    juce::Array<juce::File> recipeFiles;
    static constexpr int firstRecipeCommandID = 1000;
    juce::File currentRecipeFile;
    bool debugMode = true;

private:
    void refreshDebugMode();
    bool askHasJobs();

    juce::ApplicationCommandManager& commandManager;
    std::unique_ptr<juce::MenuBarComponent> menuBarComponent;
    ListenerArray<AppListener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuBar)
};
