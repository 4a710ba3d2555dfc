#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "recipes/SidePanelListListener.h"
#include "ui/DialogComponent.h"
#include "ui/HandOverQueue.h"
#include "ui/InterfaceUserListener.h"
#include "ui/ItemList.h"
#include "ui/RunProgressBar.h"
#include "ui/RunStateButton.h"
#include "ui/StatusLabel.h"
#include "ui/ThreadVisibleTimer.h"

#include <atomic>

class NucleusFlavourVix;
class SettingsComponent;
class SidePanelHeader;
class SidePanelList;
class ValueTreeItem;

/** The main view: a header strip with the cookbook button and the recipe's
    icon buttons, the item tree with the recipe cover view behind it, and a
    footer card with the recipe name, the status text, the progress bar and
    the start/cancel button. It also hosts the dialog view and the settings
    view, which take over in their view states, and the cookbook side panel.

    Threads: the application forwards script jobs' calls on the job pool's
    worker. Of those, addLogLine, setMainMessage and the item operations only
    queue their request (pushes from several threads are serialised), the
    progress value and the busy flag are atomic, getFiles and
    getFileProperty read the item list under its lock, and getItems/setItems
    swap the item cache under the same lock. The 100 ms timer on the message
    thread applies the queues; a worker waiting for it gives up once it has
    stopped (its running flag is atomic). Everything else is message thread
    only.
*/
class InterfaceUser : public juce::Component,
                      public InterfaceUserListener,
                      public ThreadVisibleTimer,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener
{
public:
    class TreeTool;

    InterfaceUser();
    ~InterfaceUser() override;

    /** Adds the application to the AppListener arrays of this view and of
        every view it owns that calls the application (cover view, item tree,
        cookbook list and header, dialog view, settings view). Message thread. */
    void addApplicationListener (AppListener* listener);

    DialogComponent& getDialogView() noexcept         { return *dialogComponent; }
    SettingsComponent& getSettingsView() noexcept     { return *settingsComponent; }
    NucleusFlavourVix& getCoverView() noexcept        { return *coverView; }
    TreeTool& getFilesTree() noexcept                 { return *filesTree; }
    SidePanelHeader& getCookbookHeader() noexcept     { return *cookbookHeader; }
    SidePanelList& getCookbookList() noexcept         { return *cookbookList; }
    juce::SidePanel& getSidePanel() noexcept          { return *sidePanel; }
    ItemList& getItemList() noexcept                  { return itemList; }
    ValueTreeItem& getRootItem() noexcept             { return *rootItem; }

    int getViewState() const noexcept                 { return viewState; }

    /** The cancel button's text while a run goes on, and after it was pressed
        once (the next press aborts the run); the look and feel captions it. */
    static constexpr const char* cancelButtonText = "cancel";
    static constexpr const char* abortButtonText = "abort";
    double getShownProgress() const noexcept          { return shownProgress; }
    const RunProgressBar& getProgressBar() const noexcept { return *progressBar; }
    int getNumPendingItemOperations() const noexcept  { return itemQueue.getNumReady(); }

    /** Where the dialog view goes in a view of that size, for content of J x K. */
    static juce::Rectangle<int> placeDialog (int viewWidth, int viewHeight, int contentWidth, int contentHeight);

    /** The about box's text for a program built at that time. */
    static juce::String buildAboutText (juce::Time buildTime, bool offline);

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    //==============================================================================
    void refreshSettings (const NamedStores::Change& change) override;
    void addLogLine (const juce::String& text) override;
    void setProgress (double percent) override;
    void filesDropped (const juce::StringArray& paths, int position, int group) override;
    void selectRecipeByFile (const juce::String& path) override;
    void reselectRecipe() override;
    void getItems (juce::var& out) override;
    void setItems (const juce::var& items) override;
    void clearItemCache() override;
    void setFiles (const juce::var& files) override;
    void getFiles (juce::var& out) override;
    void getFilePaths (juce::StringArray& out) override;
    void isBusy (bool& out) override;
    void setBusy (const bool newBusy) override;
    void setMonitorMode (bool on) override;
    void showAbout() override;
    void setViewState (int state, bool force) override;
    void openCookbook() override;
    void closeCookbook() override;
    void addFiles (const juce::StringArray& paths, int position, int group) override;
    void addFile (const juce::String& path, int position, int group) override;
    void removeFile (const juce::String& path, int index) override;
    void removeSelectedFiles() override;
    void selectAllFiles() override;
    void clearGroupOfSelected() override;
    void removeAllFiles() override;
    void refreshCookbook() override;
    void setRecipeInfo (const juce::String& chef, const juce::String& title,
                        const juce::String& description, const juce::String& instructions) override;
    void setRecipeFunctions (const juce::String& functions) override;
    void setMainMessage (const juce::String& text) override;
    void removeAllFileProperties() override;
    void getFileProperty (juce::var& out, const juce::String& path, int index, const juce::String& key) override;
    void setFileProperty (const juce::String& path, int index, const juce::String& key, const juce::String& value) override;
    void removeFileProperty (const juce::String& path, int index, const juce::String& key) override;
    void showTooltip (int x, int y, const juce::String& text) override;
    void applyPalette() override;
    void setRecipeAsset (const juce::String& asset) override;
    void showCoverHint (bool show) override;
    void startDragging (const juce::var& description, juce::Component* source, const juce::Image& image) override;
    void scrollTree (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void getTreeState (juce::var& out) override;
    void setTreeState (const juce::var& state) override;
    void dialogOpened() override;
    void dialogClosed() override;
    void getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles) override;

    //==============================================================================
    /** Applies every queued item operation now. Message thread. */
    void applyPendingItemOperations();

    ListenerArray<AppListener> appListeners;
    ListenerArray<SidePanelListListener> cookbookListeners;

    static constexpr int headerHeight = 53;
    static constexpr int footerHeight = 115;
    static constexpr int cardHeight = 75;

private:
    // The footer's Run or Cancel, from the run state alone: the timer applies
    // it on every change of that state, in every view state.
    void showRunState();
    void pushItemOperation (const ItemOperation& operation);
    // finish false leaves a run of new items above one row gathered, for the
    // rest of a long drop that is still on its way through the queue.
    void applyQueuedItemOperations (bool finish);
    void applyItemOperation (const ItemOperation& operation);
    void showItemChanges();
    void showCommandMenu();
    void offerWholeHint();
    // Both collect the rows first: applying a change ends the selection.
    void forEachSelectedRow (const std::function<void (const ItemList::IdPath&)>& fn, bool lastFirst);
    void forEachRow (const std::function<void (const ItemList::IdPath&)>& fn, bool lastFirst);

    //==============================================================================
    std::atomic<bool> busy { false };
    std::atomic<double> progress { 0.0 };
    double shownProgress = 0.0;     // what the progress bar reads; copied from progress by the timer

    HandOverQueue<juce::String> logQueue, messageQueue;
    HandOverQueue<ItemOperation> itemQueue;
    juce::WaitableEvent itemQueueDrained;

    ItemList itemList;
    std::unique_ptr<ValueTreeItem> rootItem;
    juce::var treeViewState;
    juce::String chef, title, description;

    int viewState = 4;
    bool hasMain = false, hasOnConfig = false, hasOnAbout = false;
    bool itemsAdded = false, firstTick = true;

    // Children, in creation order.
    juce::Label recipeNameLabel { "recipeNameLabel" };
    StatusLabel statusTextLabel { "statusTextLabel" };
    std::unique_ptr<NucleusFlavourVix> coverView;
    std::unique_ptr<TreeTool> filesTree;
    RunStateButton cancelButton { "cancelButton" };
    juce::TextButton menuButton { "menuButton" };
    std::unique_ptr<RunProgressBar> progressBar;
    RunStateButton startButton { "startButton" };
    std::unique_ptr<DialogComponent> dialogComponent;
    std::unique_ptr<SettingsComponent> settingsComponent;
    juce::TextButton aboutButton { "aboutButton" }, configButton { "configButton" };
    std::unique_ptr<juce::SidePanel> sidePanel;
    juce::TextButton cookbookButton { "cookbookButton" };

    std::unique_ptr<SidePanelList> cookbookList;
    SidePanelHeader* cookbookHeader = nullptr;      // owned by sidePanel
    std::unique_ptr<juce::DropShadower> dialogShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceUser)
};
