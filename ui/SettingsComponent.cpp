#include "ui/SettingsComponent.h"

#include "recipes/RecipeFile.h"
#include "recipes/RecipeInstaller.h"
#include "ui/SettingsPropertyComponents.h"
#include "ui/TNLookAndFeel.h"

namespace
{
    constexpr int rowHeight = 36;
    constexpr const char* addNewText = "INTERNAL_PropAddNew";

    struct StoreSection
    {
        const char* title;
        const char* store;
        const char* addRow;
    };

    // The store sections in panel order, between the installers and the options.
    constexpr StoreSection storeSections[] =
    {
        { "Spices",            "spices",          "add new spice" },
        { "Folder access",     "allowed_folders", "add new folder" },
        { "Whitelisted tools", "allowed_apps",    "add new app" },
        { "Global variables",  "global_var",      "add new global variable" }
    };

    juce::File toExistingPath (const juce::String& value)
    {
        if (! juce::File::isAbsolutePath (value))
            return {};

        const juce::File file (value);
        return file.exists() ? file : juce::File();
    }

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

SettingsComponent::SettingsComponent()
{
    setName ("settingsComponent");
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
    listeners.call ([&] (AppListener& l) { l.setStoreValue ("global_var", key, text); });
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

    buildSettingsSections (true);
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

    if (rebuildRequests.load() <= 0 || isRebuildHeldBack())
        return;

    rebuildNow();
}

void SettingsComponent::timerCallback()
{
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
        buildSettingsSections (true);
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

    std::unique_ptr<juce::XmlElement> openness;

    if (propertyPanel != nullptr)
        openness = propertyPanel->getOpennessState();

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
    concertinaPanel.setMaximumPanelSize (panel, panel->getTotalContentHeight());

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

    jobRunningAtBuild = isJobRunning();
    panel.addSection ("Tool installers", makeInstallerRows(), true, -1, 0);

    for (auto& section : storeSections)
    {
        auto rows = makeStoreRows (section.store);
        rows.add (withThisListener (new SettingsButtonPropertyComponent (section.addRow, addNewText)));
        panel.addSection (section.title, rows, true, -1, 0);
    }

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

juce::Array<juce::PropertyComponent*> SettingsComponent::makeInstallerRows()
{
    const auto apps = getStoreEntries ("allowed_apps");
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

juce::Array<juce::PropertyComponent*> SettingsComponent::makeStoreRows (const juce::String& store)
{
    juce::Array<juce::PropertyComponent*> rows;

    for (auto& entry : getStoreEntries (store))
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

    return rows;
}
