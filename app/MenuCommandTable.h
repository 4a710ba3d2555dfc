#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The application's 20 commands: names, descriptions, when they are enabled
    and ticked, and their default keys. One table; the menu bar registers it,
    the popup shows it, and the menu commands perform it.

    Built once on first use; read-only afterwards, so any thread may read it.
*/
struct MenuCommand
{
    enum class Enabled
    {
        always,
        unlessJobsExist,
        whenRecipeFileExistsAndNoJobs
    };

    int id;
    juce::String shortName, description;
    Enabled enabled;
    bool tickedInDebugMode;
    std::vector<juce::KeyPress> keys;
};

namespace MenuCommandIds
{
    enum
    {
        quit = 1, selectAllFiles, addFilesAndFolders, removeFiles, removeAllFiles, clearItemsCache,
        deleteRecipe, monitor, preferences, aboutRecipe, configRecipe, help, about, tools,
        showOutputFolder, openCookbook, aboutApp, clearGroup, getNewRecipes, showLogFile,
        first = quit,
        last = showLogFile
    };
}

/** All rows, ordered by id. */
const std::vector<MenuCommand>& getMenuCommandTable();

/** The row of an id, or nullptr outside 1 to 20. */
const MenuCommand* findMenuCommand (int commandId);

/** The order in which the commands are registered; where two share a default
    key, the one registered first receives it. */
const juce::Array<int>& getMenuCommandRegistrationOrder();
