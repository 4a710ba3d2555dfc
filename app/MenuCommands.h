#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "app/UserPrompts.h"
#include "platform/DesktopOpener.h"
#include "ui/InterfaceUserListener.h"

#include <functional>

/** What the 20 menu commands do. The application's performMenuCommand hands
    every command here; the handler acts through the application's own
    AppListener operations, the main views, the file chooser and the desktop
    opener, and through the few application actions it is given.

    Message thread only.
*/
class MenuCommandHandler
{
public:
    /** Application actions the commands need beyond AppListener; an action
        left empty makes its command do nothing. */
    struct Actions
    {
        std::function<void()> quit;
        std::function<void (bool on)> setMenuDebugMode;
        std::function<void()> deleteCurrentRecipe;
    };

    MenuCommandHandler (AppListener& application,
                        const ListenerArray<InterfaceUserListener>& mainViews,
                        FileChooserPrompt& chooser,
                        DesktopOpener& opener,
                        Actions actions);

    /** Performs one command; an id outside 1 to 20 does nothing. */
    void perform (int commandId);

    /** The start folder of "Add file/folders"; the chooser moves it to the
        folder of the first chosen item. */
    juce::File lastOpenFolder;

    /** The folder "Show output folder" reveals for a recipe path: the output
        folder's child named after the recipe file without its extension. */
    static juce::File getRecipeOutputFolder (const juce::String& outputFolder, const juce::String& recipePath);

private:
    void addFilesAndFolders();
    void toggleMonitor();
    void showOutputFolder();
    void showLogFile();

    template <typename Callback>
    void callMainViews (Callback&& callback)    { mainViews.call (std::forward<Callback> (callback)); }

    AppListener& application;
    const ListenerArray<InterfaceUserListener>& mainViews;
    FileChooserPrompt& chooser;
    OpenerInUse opener;     // what it could not open goes to the application's log
    Actions actions;
};
