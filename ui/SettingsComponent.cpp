#include "ui/SettingsComponent.h"

#include "recipes/RecipeFile.h"
#include "recipes/RecipeInstaller.h"
#include "ui/SettingsPropertyComponents.h"
#include "ui/TNLookAndFeel.h"

namespace
{
    constexpr int rowHeight = 36;
    constexpr const char* addNewText = "INTERNAL_PropAddNew";

    /** An installer is offered unless its header says it is for another
        system; a file that cannot be read is left to the run to refuse. */
    bool isOfferedOnThisSystem (const juce::String& installerPath)
    {
        if (! juce::File::isAbsolutePath (installerPath))
            return true;

        const auto header = readRecipeHeader (readRecipeHeaderFromFile (juce::File (installerPath)));

        if (! header.isObject() || ! header.hasProperty ("os"))
            return true;

        return header["os"].toString().containsIgnoreCase (RecipeInstaller::systemWord);
    }
}

const std::array<SettingsComponent::StoreSection, 4> SettingsComponent::storeSections
{ {
    { "Spices",            "spices",          "add new spice" },
    { "Folder access",     "allowed_folders", "add new folder" },
    { "Whitelisted tools", "allowed_apps",    "add new app" },
    { "Global variables",  "global_var",      "add new global variable" }
} };

int SettingsComponent::indexOfStore (const juce::String& store)
{
    for (size_t i = 0; i < storeSections.size(); ++i)
        if (store == storeSections[i].store)
            return (int) i;

    return -1;
}

juce::File SettingsComponent::toExistingPath (const juce::String& value)
{
    if (! juce::File::isAbsolutePath (value))
        return {};

    const juce::File file (value);
    return file.exists() ? file : juce::File();
}

SettingsComponent::SettingsComponent()
{
    setName ("settingsComponent");
    desktopOpener.use (xdgOpener);
    addAndMakeVisible (concertinaPanel);
    setOpaque (true);

    closeButton = std::make_unique<juce::TextButton> ("closeButton");
    closeButton->setButtonText (TRANS ("close"));
    closeButton->addListener (this);
    addAndMakeVisible (*closeButton);

    const auto darkRed = juce::Colours::darkred;
    closeButton->setColour (juce::TextButton::buttonOnColourId, darkRed);
    closeButton->setColour (juce::TextButton::buttonColourId, darkRed.brighter (0.4f));

    setSize (600, 400);

    rebuildRequests = 1;
    startTimer (1000);
}

SettingsComponent::~SettingsComponent()
{
    stopTimer();
    closeButton.reset();

    // The rows go before the prompts and the opener they refer to.
    if (propertyPanel != nullptr)
        releaseRows (*propertyPanel);

    for (auto* panel : panels)
        concertinaPanel.removePanel (panel);
}

//==============================================================================
void SettingsComponent::paint (juce::Graphics& g)
{
    const auto* lookAndFeel = TNLookAndFeel::getDefault();
    const auto palette = lookAndFeel != nullptr ? lookAndFeel->getPalette() : juce::Array<juce::Colour>();
    g.fillAll (palette.size() >= 4 ? palette[3] : juce::Colours::transparentBlack);
}

void SettingsComponent::resized()
{
    concertinaPanel.setBounds (10, 30, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 100));
    const auto bottom = concertinaPanel.getBottom();
    closeButton->setBounds ((getWidth() - 100) / 2, bottom + (juce::jmax (0, getHeight() - bottom) - 30) / 2, 100, 30);
}

void SettingsComponent::buttonClicked (juce::Button* button)
{
    if (button == closeButton.get())
        listeners.call ([] (AppListener& l) { l.setViewState (0, true); });
}

void SettingsComponent::textPropertyComponentChanged (juce::TextPropertyComponent* row)
{
    if (row == nullptr || row->getParentComponent() == nullptr
         || row->getParentComponent()->getName() != "Global variables")
        return;

    const auto key = row->getName();
    const auto text = row->getText();
    bool written = false;
    listeners.call ([&] (AppListener& l) { l.setStoreValue ("global_var", key, text, &written); });

    // A text the store did not take is not shown as if it had: the row goes
    // back to what the store holds. A taken one arrives as a store change.
    if (! written)
        row->setText (getKnownValue ("global_var", key).toString());
}

//==============================================================================
void SettingsComponent::setSetting (juce::String key, juce::String value)
{
    listeners.call ([&] (AppListener& l) { l.setSetting (key, value); });
}

void SettingsComponent::getSetting (juce::String key, juce::String& out)
{
    listeners.call ([&] (AppListener& l) { l.getSetting (key, out); });
}

void SettingsComponent::removeSetting (juce::String key)
{
    listeners.call ([&] (AppListener& l) { l.removeSetting (key); });
}

void SettingsComponent::setStoreValue (juce::String store, juce::String key, juce::String value)
{
    // The application reports the write back as a change, which adds or
    // updates the row: no whole rebuild for one entry.
    listeners.call ([&] (AppListener& l) { l.setStoreValue (store, key, value); });
}

void SettingsComponent::getStoreValue (juce::String store, juce::String key, juce::String& out)
{
    listeners.call ([&] (AppListener& l) { l.getStoreValue (store, key, out); });
}

void SettingsComponent::removeStoreValue (juce::String store, juce::String key)
{
    listeners.call ([&] (AppListener& l) { l.removeStoreValue (store, key); });

    // A recipe signed by a key that is no longer trusted must not show as
    // trusted in the cookbook.
    if (store == "spices")
        listeners.call ([] (AppListener& l) { l.refreshCookbook(); });
}

void SettingsComponent::setMonitorMode (bool on)
{
    monitorMode = on;

    if (monitorRow == nullptr)
        return;

    monitorRow->buttonText = on ? "asking for permission" : "not asking for permission";
    monitorRow->refresh();
}

//==============================================================================
void SettingsComponent::buildSettingsSections (bool deferred)
{
    if (deferred)
    {
        ++rebuildRequests;
        return;
    }

    if (isRebuildHeldBack())
        return;

    if (rebuildRequests.load() > 0)
    {
        rebuildNow();
        return;
    }

    std::vector<NamedStores::Change> changes;

    {
        const juce::ScopedLock guard (pendingLock);
        changes.swap (pendingChanges);
        latestPendingChange.clear();
    }

    applyChanges (changes);
    rebuildStaleSections();
}

void SettingsComponent::timerCallback()
{
    // A tick brought forward by the view showing again goes back to its pace.
    if (getTimerInterval() != 1000)
        startTimer (1000);

    applyPendingWork();
}

void SettingsComponent::visibilityChanged()
{
    // What waited while the view was hidden shows at once, not a tick later.
    if (isShown() && isTimerRunning())
        startTimer (1);
}

bool SettingsComponent::isShown() const
{
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    return true;
}

void SettingsComponent::applyPendingWork()
{
    // A hidden view does no work: a recipe writing a large store while the
    // item list shows costs the window nothing.
    if (! isShown())
        return;

    noteJobState();
    buildSettingsSections (false);
}

bool SettingsComponent::isRebuildHeldBack() const
{
    if (trackedPrompts.getNumOpenPrompts() > 0)
        return true;

    // Menus, the rows' own choosers and the prompts are modal components.
    if (juce::ModalComponentManager::getInstanceWithoutCreating() != nullptr
         && juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return true;

    for (auto& row : editableRows)
        if (row != nullptr && row->isBeingEdited())
            return true;

    return false;
}

bool SettingsComponent::isJobRunning()
{
    bool running = false;
    listeners.call ([&] (AppListener& l) { l.isJobRunning (running); });
    return running;
}

void SettingsComponent::noteJobState()
{
    // The installer rows show what the stores say when no job runs; a job
    // that starts or ends therefore changes them, whether it wrote or not.
    if (isJobRunning() != jobRunningAtBuild)
        installersStale = true;
}

juce::NamedValueSet SettingsComponent::getStoreEntries (const juce::String& store)
{
    juce::NamedValueSet entries;
    listeners.call ([&] (AppListener& l) { l.getStoreEntries (store, entries); });
    return entries;
}

template <typename Row>
Row* SettingsComponent::withThisListener (Row* row)
{
    row->setPreferredHeight (rowHeight);
    row->listeners.add (this);
    return row;
}

void SettingsComponent::rebuildNow()
{
    rebuildRequests.exchange (0);
    ++numBuilds;

    // Every store is read below: a change reported before this point is in
    // what is read, and one reported later is applied at the next tick.
    {
        const juce::ScopedLock guard (pendingLock);
        pendingChanges.clear();
        latestPendingChange.clear();
    }

    std::unique_ptr<juce::XmlElement> openness;

    if (propertyPanel != nullptr)
    {
        openness = propertyPanel->getOpennessState();
        releaseRows (*propertyPanel);
    }

    monitorRow = nullptr;
    propertyPanel = nullptr;
    editableRows.clear();

    for (auto* panel : panels)
        concertinaPanel.removePanel (panel);

    panels.clear();

    auto* panel = new juce::PropertyPanel ("Preferences");
    panels.add (panel);
    propertyPanel = panel;
    addSections (*panel);

    concertinaPanel.addPanel (-1, panel, true);
    allOpenHeight = panel->getTotalContentHeight();
    concertinaPanel.setMaximumPanelSize (panel, allOpenHeight);

    const auto names = panel->getSectionNames();

    for (int index = 1; index < names.size(); ++index)
        panel->setSectionOpen (index, false);

    if (openness != nullptr)
        panel->restoreOpennessState (*openness);
}

void SettingsComponent::addSections (juce::PropertyPanel& panel)
{
    panel.addSection ("Korvantix", { withThisListener (new SettingsButtonPropertyComponent ("show help", "open help in browser")),
                                     withThisListener (new SettingsButtonPropertyComponent ("about", "show about")) },
                      true, -1, 2);

    // Each store is read once; the installer rows take the tools from here.
    for (size_t i = 0; i < storeSections.size(); ++i)
        storeStates[i].entries = getStoreEntries (storeSections[i].store);

    panel.addSection ("Tool installers", makeInstallerRows (storeStates[(size_t) indexOfStore ("allowed_apps")].entries), true, -1, 0);

    for (size_t i = 0; i < storeSections.size(); ++i)
        panel.addSection (storeSections[i].title, makeStoreRows (storeSections[i].store, storeStates[i]), true, -1, 0);

    auto* monitor = withThisListener (new SettingsButtonPropertyComponent ("toggle system control", "ask for permission"));
    panel.addSection ("Advanced options",
                      { monitor,
                        withThisListener (new SettingsButtonPropertyComponent ("clean korvantix", "clear temporary data")),
                        withThisListener (new SettingsButtonPropertyComponent ("find installed apps", "search for apps")) },
                      true, -1, 2);
    monitorRow = monitor;

    juce::String debugMode;
    getSetting ("debugModeOn", debugMode);
    setMonitorMode (debugMode.getIntValue() > 0);
}

juce::Array<juce::PropertyComponent*> SettingsComponent::makeInstallerRows (const juce::NamedValueSet& apps)
{
    jobRunningAtBuild = isJobRunning();
    installersStale = false;
    juce::StringArray files, tools, titles;
    listeners.call ([&] (AppListener& l) { l.getInstallerRegistry (files, tools, titles); });

    juce::Array<juce::PropertyComponent*> rows;

    for (int k = 0; k < files.size(); ++k)
    {
        if (! isOfferedOnThisSystem (files[k]))
            continue;

        bool installed = false;

        for (auto& entry : apps)
            installed = installed || entry.name.toString() == tools[k];

        // A row needs a name; a registry short of titles names it after the tool.
        const auto title = titles[k].isNotEmpty() ? titles[k] : tools[k].isNotEmpty() ? tools[k] : juce::String ("installer");
        rows.add (withThisListener (new InstallerPropertyComponent (title, tools[k], installed,
                                                                    jobRunningAtBuild, trackedPrompts)));
    }

    return rows;
}

juce::Array<juce::PropertyComponent*> SettingsComponent::makeStoreRows (const juce::String& store, StoreSectionState& state)
{
    juce::Array<juce::PropertyComponent*> rows;

    for (auto& entry : state.entries)
    {
        const auto name = entry.name.toString();

        if (store == "spices" || store == "global_var")
        {
            const auto editable = store == "global_var";
            auto* row = withThisListener (new VarPropertyComponent (store, name, entry.value, editable ? 1000 : 2000,
                                                                    editable, trackedPrompts));
            if (editable)
            {
                row->addListener (this);
                editableRows.add (row);
            }

            rows.add (row);
        }
        else
        {
            rows.add (withThisListener (new FilenamePropertyComponent (store, name, toExistingPath (entry.value.toString()),
                                                                       store == "allowed_folders", "*", {}, "empty",
                                                                       trackedPrompts, *desktopOpener)));
        }
    }

    state.rows = rows;
    state.stale = false;
    rows.add (withThisListener (new SettingsButtonPropertyComponent (storeSections[(size_t) indexOfStore (store)].addRow, addNewText)));
    return rows;
}
