/*
 * Builds the popup menu from command ids, taking the command manager from a process-wide pointer
 * that this code does not own. While that pointer is null, the menu stays as it was passed in.
 */
#include "app/CommandMenu.h"

#include "app/MenuCommandTable.h"

namespace
{
    juce::ApplicationCommandManager* applicationCommandManager = nullptr;
}

juce::ApplicationCommandManager* getCommandManager()
{
    return applicationCommandManager;
}

void setApplicationCommandManager (juce::ApplicationCommandManager* commandManager)
{
    applicationCommandManager = commandManager;
}

void buildCommandMenu (juce::PopupMenu& menu)
{
    if (auto* commandManager = getCommandManager())
        buildCommandMenu (menu, *commandManager);
}

void buildCommandMenu (juce::PopupMenu& menu, juce::ApplicationCommandManager& commandManager)
{
    using namespace MenuCommandIds;

    for (auto id : { addFilesAndFolders, removeFiles, removeAllFiles, clearGroup })
        menu.addCommandItem (&commandManager, id);

    menu.addSeparator();

    juce::PopupMenu recipeOptions;

    for (auto id : { configRecipe, aboutRecipe, deleteRecipe, showOutputFolder, getNewRecipes, openCookbook })
        recipeOptions.addCommandItem (&commandManager, id);

    // The menu takes its own copy of the sub-menu, so the items must be added before this call,
    // and the local object may go out of scope afterwards.
    menu.addSubMenu ("Recipe options", recipeOptions);
    menu.addSeparator();
    menu.addCommandItem (&commandManager, preferences);
}
