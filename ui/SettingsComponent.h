#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "app/NamedStores.h"
#include "platform/DesktopOpener.h"
#include "ui/SettingsComponentListener.h"
#include "ui/SettingsPrompts.h"

class SettingsButtonPropertyComponent;
class VarPropertyComponent;

/** The settings view, shown by the main view in its view state 1: one
    property panel in a concertina panel with seven sections (the program,
    tool installers, trusted publisher keys, allowed folders, allowed tools,
    global variables, advanced options) and a close button.

    The view keeps no settings of its own: it reads and writes the stores and
    the settings file through its AppListeners only. A full rebuild request
    reads every store and makes every row anew; a store write that the
    application reports (storeEntryChanged) changes only what it changed: an
    entry's row shows its new value, and an entry added or removed rebuilds
    its own section from what the view already shows, without reading the
    store again (one near the size cap takes most of a second to parse). The
    1000 ms timer applies everything pending at once, keeping each section's
    openness and the scroll position. Nothing is applied while the view is
    not shown (it waits, and is applied as soon as the view shows), nor while
    a prompt, chooser, menu or text edit of the view is open, so no row in use
    is ever deleted and no typing is lost.

    Threads: buildSettingsSections (true) and storeEntryChanged may be called
    from any thread (store writes come from script jobs too); everything else
    is message thread only.
*/
class SettingsComponent : public juce::Component,
                          public juce::Timer,
                          public SettingsComponentListener,
                          public juce::TextPropertyComponent::Listener,
                          public juce::Button::Listener
{
public:
    SettingsComponent();
    ~SettingsComponent() override;

    /** Deferred: one more rebuild request (any thread). Not deferred: rebuilds
        now when requests are pending and nothing of the view is in use. */
    void buildSettingsSections (bool deferred);

    /** A store entry as a write left it; applied at the next tick (any thread).
        More than maxPendingChanges waiting become one full rebuild. */
    void storeEntryChanged (const NamedStores::Change& change);
    static constexpr int maxPendingChanges = 1000;

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void textPropertyComponentChanged (juce::TextPropertyComponent*) override;
    void visibilityChanged() override;

    void setSetting (juce::String key, juce::String value) override;
    void getSetting (juce::String key, juce::String& out) override;
    void removeSetting (juce::String key) override;
    void setStoreValue (juce::String store, juce::String key, juce::String value) override;
    void getStoreValue (juce::String store, juce::String key, juce::String& out) override;
    void removeStoreValue (juce::String store, juce::String key) override;
    void handleSettingsAction (juce::String action) override;
    void setMonitorMode (bool on) override;

    /** True while a rebuild has to wait: a prompt or chooser of the view is
        open, any modal component (menu, chooser) is up, or a row is edited. */
    bool isRebuildHeldBack() const;

    /** Where the view's prompts go (the real AlertWindows by default); the
        prompts object must outlive the view or be replaced first. */
    void setPrompts (SettingsPrompts& prompts) noexcept     { trackedPrompts.setTarget (prompts); }
    /** Where "show" opens folders (xdg-open by default); must outlive the view.
        What it could not open reaches the listeners' log. */
    void setDesktopOpener (DesktopOpener& opener)           { desktopOpener.use (opener); }

    juce::PropertyPanel* getPropertyPanel() const noexcept  { return propertyPanel; }
    int getNumRebuildRequests() const noexcept              { return rebuildRequests.load(); }
    int getNumPendingChanges() const;
    /** Full builds, and rebuilds of a single section. */
    int getNumBuilds() const noexcept                       { return numBuilds; }
    int getNumSectionBuilds() const noexcept                { return numSectionBuilds; }
    bool isMonitorModeOn() const noexcept                   { return monitorMode; }

    /** The outward listeners (the application); not owned. Filled before the
        view is used. */
    ListenerArray<AppListener> listeners;

private:
    /** What a store section shows: its entries in store order (as read at the
        last build, with every change since), and its rows in that order
        while no entry was added or removed. */
    struct StoreSectionState
    {
        juce::NamedValueSet entries;
        juce::Array<juce::PropertyComponent*> rows;
        bool stale = false;
    };

    struct StoreSection
    {
        const char* title;
        const char* store;
        const char* addRow;
    };

    /** The store sections in panel order, between the installers and the options. */
    static const std::array<StoreSection, 4> storeSections;
    static int indexOfStore (const juce::String& store);

    /** True when the view and every parent are visible. */
    bool isShown() const;
    void applyPendingWork();
    void rebuildNow();
    void applyChanges (const std::vector<NamedStores::Change>&);
    void rebuildStaleSections();
    void replaceSection (const juce::String& title, const juce::Array<juce::PropertyComponent*>& rows, int padding);
    static juce::Component* findSection (juce::PropertyPanel&, const juce::String& title);
    /** Takes every row out of its section, so that deleting the panel is quick. */
    static void releaseRows (juce::PropertyPanel&);
    int getAllOpenHeight (const juce::String& title, const juce::Array<juce::PropertyComponent*>& rows, int padding) const;
    void showStoredValue (juce::PropertyComponent& row, const juce::var& value);
    /** The entry's value as the last change reported it, pending or applied. */
    juce::var getKnownValue (const juce::String& store, const juce::String& key) const;
    void addSections (juce::PropertyPanel&);
    /** apps: the entries of "allowed_apps"; a tool with an entry is installed. */
    juce::Array<juce::PropertyComponent*> makeInstallerRows (const juce::NamedValueSet& apps);
    juce::Array<juce::PropertyComponent*> makeStoreRows (const juce::String& store, StoreSectionState&);
    static juce::File toExistingPath (const juce::String& value);
    template <typename Row> Row* withThisListener (Row*);
    void noteJobState();
    bool isJobRunning();
    juce::NamedValueSet getStoreEntries (const juce::String& store);

    friend struct InstalledAppSearch;

    // Actions (SettingsActions.cpp).
    void addFolderOrApp (bool folder);
    void addGlobalVariable();
    void addSpice();
    void findInstalledApps();
    void runInstallerAction (const juce::String& tool, const juce::String& function);
    void askName (const juce::String& message, const juce::String& initial,
                  std::function<void (SettingsPrompts::Answer, juce::String)> callback, bool offerStop = false);
    void askSpiceDetails (std::function<void (juce::String name, juce::String spice)> callback);
    /** True for a name given with OK; an empty one is answered with a message. */
    bool acceptName (SettingsPrompts::Answer answer, const juce::String& name);

    juce::Array<juce::Component*> panels;
    juce::ConcertinaPanel concertinaPanel;
    std::atomic<int> rebuildRequests { 0 };
    mutable juce::CriticalSection pendingLock;
    std::vector<NamedStores::Change> pendingChanges;
    std::map<juce::String, size_t> latestPendingChange;     // "store/key" -> its last place in pendingChanges
    std::array<StoreSectionState, 4> storeStates;   // as storeSections
    bool installersStale = false;
    int allOpenHeight = 0;
    SettingsButtonPropertyComponent* monitorRow = nullptr;
    juce::PropertyPanel* propertyPanel = nullptr;
    std::unique_ptr<juce::TextButton> closeButton;

    juce::Array<juce::Component::SafePointer<VarPropertyComponent>> editableRows;
    AlertWindowSettingsPrompts windowPrompts;
    TrackingSettingsPrompts trackedPrompts { windowPrompts };
    XdgOpenLauncher xdgOpener;

    // No alert for a file manager that cannot open, but the log says so.
    OpenerInUse desktopOpener { [this] (const juce::String& line)
    {
        listeners.call ([&] (AppListener& l) { l.addLogLine (line); });
    } };

    bool monitorMode = false;
    bool jobRunningAtBuild = false;
    int numBuilds = 0, numSectionBuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};

/** A name typed into a prompt: trimmed, every blank removed. */
juce::String cleanSettingsName (const juce::String& typed);
