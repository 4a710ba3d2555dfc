// How the settings view follows store writes: each reported change goes to
// the entry's own row, and only a section whose entries were added or removed
// is made anew, from what the view shows, never by reading its store again.

#include "ui/SettingsComponent.h"

#include "ui/SettingsPropertyComponents.h"

namespace
{
    juce::Viewport* findViewport (juce::Component& panel)
    {
        for (auto* child : panel.getChildren())
            if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
                return viewport;

        return nullptr;
    }

    /** The rows of a section of the panel. */
    juce::Array<juce::PropertyComponent*> rowsOfSection (juce::Component* section)
    {
        juce::Array<juce::PropertyComponent*> rows;

        if (section != nullptr)
            for (auto* row : section->getChildren())
                if (auto* property = dynamic_cast<juce::PropertyComponent*> (row))
                    rows.add (property);

        return rows;
    }
}

juce::Component* SettingsComponent::findSection (juce::PropertyPanel& panel, const juce::String& title)
{
    if (auto* viewport = findViewport (panel); viewport != nullptr && viewport->getViewedComponent() != nullptr)
        for (auto* section : viewport->getViewedComponent()->getChildren())
            if (section->getName() == title)
                return section;

    return nullptr;
}

void SettingsComponent::releaseRows (juce::PropertyPanel& panel)
{
    // A row deleted while it is still its section's child is first looked
    // up among the rows before it: with thousands of rows the lookups cost
    // about as much as the deleting. Taken out from the last, each goes at
    // once.
    for (auto& title : panel.getSectionNames())
        if (auto* section = findSection (panel, title))
            section->removeAllChildren();
}

void SettingsComponent::storeEntryChanged (const NamedStores::Change& change)
{
    {
        const juce::ScopedLock guard (pendingLock);
        const auto entry = change.store + "/" + change.key;

        if ((int) pendingChanges.size() < maxPendingChanges)
        {
            // An earlier change of the entry keeps its place (an entry added
            // then changed stays where it was added) but not its value: a
            // recipe writing one large text again and again while the view
            // is hidden holds no more than the last one.
            if (auto earlier = latestPendingChange.find (entry); earlier != latestPendingChange.end())
                pendingChanges[earlier->second].value = juce::var();

            latestPendingChange[entry] = pendingChanges.size();
            pendingChanges.push_back (change);
            return;
        }

        pendingChanges.clear();
        latestPendingChange.clear();
    }

    // So many are read again at once more cheaply, and none of their values
    // is held meanwhile.
    buildSettingsSections (true);
}

int SettingsComponent::getNumPendingChanges() const
{
    const juce::ScopedLock guard (pendingLock);
    return (int) pendingChanges.size();
}

juce::var SettingsComponent::getKnownValue (const juce::String& store, const juce::String& key) const
{
    {
        const juce::ScopedLock guard (pendingLock);

        for (auto change = pendingChanges.rbegin(); change != pendingChanges.rend(); ++change)
            if (change->store == store && change->key == key)
                return change->removed ? juce::var() : change->value;
    }

    const auto section = indexOfStore (store);
    return section >= 0 && key.isNotEmpty() ? storeStates[(size_t) section].entries[juce::Identifier (key)] : juce::var();
}

void SettingsComponent::applyChanges (const std::vector<NamedStores::Change>& changes)
{
    const auto tools = indexOfStore ("allowed_apps");

    for (const auto& change : changes)
    {
        const auto section = indexOfStore (change.store);

        if (section < 0 || change.key.isEmpty())
            continue;

        auto& state = storeStates[(size_t) section];
        const juce::Identifier name (change.key);
        const auto index = state.entries.indexOf (name);

        if (change.removed)
        {
            if (index < 0)
                continue;

            state.entries.remove (name);
            state.stale = true;
        }
        else
        {
            // A new name goes to the end and a known one keeps its place, as in the store.
            state.entries.set (name, change.value);

            if (index < 0)
                state.stale = true;
            else if (! state.stale && index < state.rows.size())
                showStoredValue (*state.rows.getUnchecked (index), change.value);
        }

        // An installer row is installed when its tool has an entry.
        if (section == tools && (change.removed || index < 0))
            installersStale = true;
    }
}

void SettingsComponent::showStoredValue (juce::PropertyComponent& row, const juce::var& value)
{
    if (auto* text = dynamic_cast<VarPropertyComponent*> (&row))
        text->setText (value.toString());
    else if (auto* path = dynamic_cast<FilenamePropertyComponent*> (&row))
        path->getFilenameComponent().setCurrentFile (toExistingPath (value.toString()), false, juce::dontSendNotification);
}

void SettingsComponent::rebuildStaleSections()
{
    if (propertyPanel == nullptr)
        return;

    // What a job changed shows once it has run: the installer rows read the
    // tools (a small store) whenever they are made.
    if (installersStale)
        replaceSection ("Tool installers", makeInstallerRows (getStoreEntries ("allowed_apps")), 0);

    for (size_t i = 0; i < storeSections.size(); ++i)
        if (storeStates[i].stale)
            replaceSection (storeSections[i].title, makeStoreRows (storeSections[i].store, storeStates[i]), 0);

    // In one pass: removing the rows of a large section one by one would
    // move the rest each time.
    juce::Array<juce::Component::SafePointer<VarPropertyComponent>> alive;

    for (auto& row : editableRows)
        if (row != nullptr)
            alive.add (row);

    editableRows.swapWith (alive);
}

void SettingsComponent::replaceSection (const juce::String& title, const juce::Array<juce::PropertyComponent*>& rows, int padding)
{
    auto& panel = *propertyPanel;
    const auto index = panel.getSectionNames().indexOf (title);
    auto* viewport = findViewport (panel);

    if (index < 0 || viewport == nullptr)
        return;

    const auto wasOpen = panel.isSectionOpen (index);
    const auto scroll = viewport->getViewPosition();
    auto* section = findSection (panel, title);
    const auto oldHeight = getAllOpenHeight (title, rowsOfSection (section), padding);

    if (section != nullptr)
        section->removeAllChildren();     // see releaseRows

    panel.removeSection (index);
    panel.addSection (title, rows, true, index, padding);

    if (! wasOpen)
        panel.setSectionOpen (index, false);

    // The panel may grow to its height with every section open, as a whole
    // build measures it.
    allOpenHeight += getAllOpenHeight (title, rows, padding) - oldHeight;
    concertinaPanel.setMaximumPanelSize (&panel, allOpenHeight);
    viewport->setViewPosition (scroll);
    ++numSectionBuilds;
}

int SettingsComponent::getAllOpenHeight (const juce::String& title, const juce::Array<juce::PropertyComponent*>& rows,
                                         int padding) const
{
    // What the framework's section takes when open: its header, the rows and
    // the padding between them.
    auto height = propertyPanel->getLookAndFeel().getPropertyPanelSectionHeaderHeight (title);

    for (auto* row : rows)
        height += row->getPreferredHeight();

    return height + juce::jmax (0, rows.size() - 1) * padding;
}
