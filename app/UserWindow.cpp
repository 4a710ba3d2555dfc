#include "app/UserWindow.h"

#include "app/FolderSettings.h"
#include "app/MenuCommandTable.h"
#include "app/RecipeLinkDownload.h"
#include "app/ServerSettings.h"
#include "platform/FileOperations.h"
#include "ui/InterfaceUser.h"

KorvantixApplication::UserWindow::UserWindow (const juce::String& title, KorvantixApplication& app)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            true),
      application (app)
{
    lookAndFeel = std::make_unique<TNLookAndFeel>();
    lookAndFeel->applyPalette();
    juce::Desktop::getInstance().setDefaultLookAndFeel (lookAndFeel.get());

    setUsingNativeTitleBar (true);

    mainView = new InterfaceUser();
    setContentOwned (mainView, true);

    mainView->addApplicationListener (&application);
    application.mainViews.add (mainView);
    application.dialogViews.add (&mainView->getDialogView());

    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    setResizeLimits (650, 550, 8192, 8192);

    if (auto* settings = application.getSettingsFile())
        restoreWindowStateFromString (settings->getValue ("userWindowPos"));

    setWantsKeyboardFocus (true);

    auto& commandManager = application.getApplicationCommandManager();
    menuBar = std::make_unique<MainMenuBar> (commandManager);
    addKeyListener (commandManager.getKeyMappings());

    mainView->setViewState (0, true);

    setVisible (true);
    menuBar->setVisible (false);
}

KorvantixApplication::UserWindow::~UserWindow()
{
    if (auto* settings = application.getSettingsFile())
        settings->setValue ("userWindowPos", getWindowStateAsString());

    removeKeyListener (application.getApplicationCommandManager().getKeyMappings());
    menuBar.reset();

    // The main view takes its children down one by one, and the keyboard focus
    // of a departing child comes back to this window (focusGained) while the
    // view is half gone: from here on the window no longer reaches into it.
    // The look and feel goes last, after the views that draw with it, and only
    // once it is no longer the default.
    mainView = nullptr;
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    clearContentComponent();
    lookAndFeel.reset();
}

void KorvantixApplication::UserWindow::addListener (AppListener* listener)
{
    if (listener != nullptr)
        menuBar->addListener (listener);
}

void KorvantixApplication::UserWindow::focusGained (FocusChangeType)
{
    // JUCE gives the window itself the keyboard when the X focus arrives
    // (even when the program asked for it and an element already has the
    // keyboard); an open dialog's field or button must have it back before
    // the keys that follow the focus are handled.
    if (mainView != nullptr)
        mainView->getDialogView().windowTookKeyboardFocus();
}

void KorvantixApplication::UserWindow::closeDialogForQuit()
{
    // The run learns of its stop before its dialog ends: a recipe that asks
    // isCanceled as the dialog returns must hear yes, or it would go on and
    // ask again before the shutdown tells it (the quit message is still on
    // its way). The shutdown waits for the run as it always does.
    application.getJobList().signalAllJobsToStop();

    if (mainView != nullptr)
        mainView->getDialogView().processEvents (true);
}

bool KorvantixApplication::UserWindow::keyPressed (const juce::KeyPress& key)
{
    const auto* keys = application.getApplicationCommandManager().getKeyMappings();

    if (keys != nullptr && keys->containsMapping (MenuCommandIds::quit, key))
    {
        bool jobsExist = false;
        application.hasJobs (jobsExist);

        if (jobsExist && mainView != nullptr)
        {
            mainView->setMainMessage (quitWaitsText);
            return true;
        }
    }

    return juce::DocumentWindow::keyPressed (key);
}

void KorvantixApplication::UserWindow::closeButtonPressed()
{
    application.systemRequestedQuit();
}

bool KorvantixApplication::UserWindow::isInterestedInTextDrag (const juce::String& text)
{
    return isRecipeLinkFromSite (text, ServerSettings::getWebSiteRoot());
}

void KorvantixApplication::UserWindow::textDropped (const juce::String& text, int, int)
{
    if (! isInterestedInTextDrag (text))
        return;

    const auto name = getRecipeLinkFileName (text);

    juce::String temporaryFolder;
    application.getStoreValue ("allowed_folders", "temp", temporaryFolder);

    bool offline = false;
    application.isOffline (offline);

    const auto temporary = FolderSettings::folderOf (temporaryFolder);

    if (name.isEmpty() || temporary == juce::File() || offline)
        return;

    // The name comes from the link: only ever a name in the temp folder.
    const auto target = FileOperations::childOf (temporary, name);

    if (target == juce::File())
        return;

    const auto result = downloadRecipeLink (text, ServerSettings::getWebSiteRoot(), target);

    if (result.failed())
    {
        application.addLogLine ("recipe download failed: " + result.getErrorMessage());
        return;
    }

    application.addFile (target.getFullPathName());
}
