#include "app/MenuCommands.h"

#include "app/DataFolder.h"
#include "app/FolderSettings.h"
#include "app/MenuCommandTable.h"
#include "app/ServerSettings.h"
#include "platform/FileOperations.h"
#include "recipes/RecipeRunEnvironment.h"

MenuCommandHandler::MenuCommandHandler (AppListener& app,
                                        const ListenerArray<InterfaceUserListener>& views,
                                        FileChooserPrompt& fileChooser,
                                        DesktopOpener& desktopOpener,
                                        Actions applicationActions)
    : application (app),
      mainViews (views),
      chooser (fileChooser),
      // No command reports an error of its own, but a browser or file
      // manager that opened nothing is named in the log.
      opener ([this] (const juce::String& line) { application.addLogLine (line); }),
      actions (std::move (applicationActions))
{
    opener.use (desktopOpener);
}

void MenuCommandHandler::perform (int commandId)
{
    const auto run = [] (const auto& action)
    {
        if (action != nullptr)
            action();
    };

    switch (commandId)
    {
        case MenuCommandIds::quit:                  run (actions.quit); break;
        case MenuCommandIds::selectAllFiles:        application.selectAllFiles(); break;
        case MenuCommandIds::addFilesAndFolders:    addFilesAndFolders(); break;
        case MenuCommandIds::removeFiles:           application.removeSelectedFiles(); break;
        case MenuCommandIds::removeAllFiles:        application.removeAllFiles(); break;
        case MenuCommandIds::clearItemsCache:       application.clearItemCache(); break;
        case MenuCommandIds::deleteRecipe:          run (actions.deleteCurrentRecipe); break;
        case MenuCommandIds::monitor:               toggleMonitor(); break;
        case MenuCommandIds::preferences:           callMainViews ([] (InterfaceUserListener& view) { view.setViewState (1, true); }); break;
        case MenuCommandIds::aboutRecipe:           application.runAboutFunction(); break;
        case MenuCommandIds::configRecipe:          application.runConfigFunction(); break;
        case MenuCommandIds::help:                  opener->openUrl (ServerSettings::getSupportPageUrl()); break;
        case MenuCommandIds::about:                 callMainViews ([] (InterfaceUserListener& view) { view.showAbout(); }); break;
        case MenuCommandIds::tools:                 break;  // no action has been given to "Tools"
        case MenuCommandIds::showOutputFolder:      showOutputFolder(); break;
        case MenuCommandIds::openCookbook:          callMainViews ([] (InterfaceUserListener& view) { view.openCookbook(); }); break;
        case MenuCommandIds::aboutApp:              application.showAbout(); break;
        case MenuCommandIds::clearGroup:            callMainViews ([] (InterfaceUserListener& view) { view.clearGroupOfSelected(); }); break;
        case MenuCommandIds::getNewRecipes:         opener->openUrl (ServerSettings::getRecipesPageUrl()); break;
        case MenuCommandIds::showLogFile:           showLogFile(); break;
        default:                                    break;
    }
}

void MenuCommandHandler::addFilesAndFolders()
{
    if (! lastOpenFolder.exists())
        lastOpenFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    const auto chosen = chooser.chooseFilesAndFolders ("Select file/folders...", lastOpenFolder, "*");

    if (chosen.isEmpty())
        return;

    juce::StringArray paths;

    for (auto& file : chosen)
        paths.add (file.getFullPathName());

    application.addFiles (paths);
    lastOpenFolder = chosen.getFirst().getParentDirectory();
}

void MenuCommandHandler::toggleMonitor()
{
    juce::String value;
    application.getSetting ("debugModeOn", value);

    const auto on = value.getIntValue() < 1;
    application.setSetting ("debugModeOn", on ? "1" : "0");

    if (actions.setMenuDebugMode != nullptr)
        actions.setMenuDebugMode (on);

    callMainViews ([on] (InterfaceUserListener& view) { view.setMonitorMode (on); });
}

juce::File MenuCommandHandler::getRecipeOutputFolder (const juce::String& outputFolder, const juce::String& recipePath)
{
    const auto output = FolderSettings::folderOf (outputFolder);

    if (output == juce::File())
        return {};

    // Without a recipe the user is shown the whole output folder; it is no
    // run's folder.
    if (recipePath.isEmpty())
        return output;

    // The same folder a run of the recipe is given.
    return getRecipeWorkFolder (output, getRecipeName (recipePath));
}

void MenuCommandHandler::showLogFile()
{
    // The application's own folder of this start, not one worked out again.
    juce::String path;
    application.getDataFolder (path);

    if (const auto logFile = FileOperations::childOf (dataFolderFromAnswer (path), "log.txt"); logFile != juce::File())
        opener->revealFile (logFile);
}

void MenuCommandHandler::showOutputFolder()
{
    juce::String outputFolder, recipePath;
    application.getStoreValue ("allowed_folders", "output", outputFolder);
    application.getCurrentRecipePath (recipePath);

    const auto folder = getRecipeOutputFolder (outputFolder, recipePath);

    if (folder == juce::File())
        return;

    folder.createDirectory();

    // A file in the folder's place can only be shown from the folder that holds it.
    if (folder.existsAsFile())
        opener->revealFile (folder);
    else
        opener->openPath (folder);
}
