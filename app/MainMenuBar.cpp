#include "app/MainMenuBar.h"

#include "app/CommandMenu.h"
#include "app/FolderSettings.h"
#include "app/MenuCommandTable.h"
#include "recipes/RecipeFile.h"

MainMenuBar::MainMenuBar (juce::ApplicationCommandManager& manager)
    : commandManager (manager)
{
    menuBarComponent = std::make_unique<juce::MenuBarComponent> (this);
    addAndMakeVisible (*menuBarComponent);

    setApplicationCommandManagerToWatch (&commandManager);
    commandManager.registerAllCommandsForTarget (this);
    commandManager.setFirstCommandTarget (this);

    addKeyListener (commandManager.getKeyMappings());
    setWantsKeyboardFocus (true);
    setSize (500, 500);
}

MainMenuBar::~MainMenuBar()
{
    if (commandManager.getFirstCommandTarget (0) == this)
        commandManager.setFirstCommandTarget (nullptr);

    removeKeyListener (commandManager.getKeyMappings());
    listeners.clear();
    menuBarComponent.reset();
    setApplicationCommandManagerToWatch (nullptr);
}

void MainMenuBar::addListener (AppListener* listener)
{
    listeners.add (listener);
    refreshDebugMode();
}

void MainMenuBar::resized()
{
    menuBarComponent->setBounds (0, 0, getWidth(),
                                 juce::jmin (getHeight(), getLookAndFeel().getDefaultMenuBarHeight()));
}

juce::ApplicationCommandTarget* MainMenuBar::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void MainMenuBar::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    for (auto id : getMenuCommandRegistrationOrder())
        commands.add (id);

    // The recipe files get ids but nothing else: no information, item or action.
    scanRecipeFiles();

    for (int i = 0; i < recipeFiles.size(); ++i)
        commands.add (firstRecipeCommandID + i);
}

void MainMenuBar::scanRecipeFiles()
{
    juce::String folder;
    listeners.call ([&] (AppListener& listener) { listener.getStoreValue ("allowed_folders", "recipes", folder); });

    juce::Array<juce::File> found;

    if (const auto recipes = FolderSettings::folderOf (folder); recipes.isDirectory())
        found = findRecipeFiles (recipes);

    struct ByPathIgnoringCase
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName());
        }
    };

    ByPathIgnoringCase comparator;
    found.sort (comparator);
    recipeFiles = found;
}

void MainMenuBar::refreshDebugMode()
{
    // Until the application registers there is nobody to ask, and the flag keeps its start value.
    if (listeners.isEmpty())
        return;

    juce::String value;
    listeners.call ([&] (AppListener& listener) { listener.getSetting ("debugModeOn", value); });
    debugMode = value.getIntValue() > 0;
}

bool MainMenuBar::askHasJobs()
{
    bool jobsExist = false;
    listeners.call ([&] (AppListener& listener) { listener.hasJobs (jobsExist); });
    return jobsExist;
}

void MainMenuBar::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const auto* command = findMenuCommand (commandID);

    if (command == nullptr)
        return;

    refreshDebugMode();
    const auto jobsExist = askHasJobs();

    result.setInfo (command->shortName, command->description, "File", 0);

    switch (command->enabled)
    {
        case MenuCommand::Enabled::always:                          result.setActive (true); break;
        case MenuCommand::Enabled::unlessJobsExist:                 result.setActive (! jobsExist); break;
        case MenuCommand::Enabled::whenRecipeFileExistsAndNoJobs:   result.setActive (currentRecipeFile.existsAsFile() && ! jobsExist); break;
    }

    result.setTicked (command->tickedInDebugMode && debugMode);

    for (auto& key : command->keys)
        result.addDefaultKeypress (key.getKeyCode(), key.getModifiers());
}

bool MainMenuBar::perform (const InvocationInfo& info)
{
    listeners.call ([&] (AppListener& listener) { listener.performMenuCommand (info.commandID, false); });
    return true;
}

juce::StringArray MainMenuBar::getMenuBarNames()
{
    return { "File" };
}

juce::PopupMenu MainMenuBar::getMenuForIndex (int, const juce::String&)
{
    juce::PopupMenu menu;
    buildCommandMenu (menu, commandManager);
    return menu;
}
