// The main view's item list: the item operations of InterfaceUserListener,
// the queue that carries them to the message thread, and the timer that
// applies the queues.

#include "ui/InterfaceUser.h"

#include "recipes/NucleusFlavourVix.h"
#include "recipes/SidePanelHeader.h"
#include "script/NativeArguments.h"
#include "script/NativeHelpers.h"
#include "ui/TreeTool.h"
#include "ui/ValueTreeItem.h"

namespace
{
    ItemOperation makeOperation (const juce::String& path, int index, const juce::String& key,
                                 const juce::var& value, bool remove)
    {
        ItemOperation op;
        op.type = ItemList::fileType;
        op.path = path;
        op.index = index;
        op.key = key;
        op.value = value;
        op.remove = remove;
        return op;
    }

    // An operation a recipe asked for, with a path in its own text.
    ItemOperation makeRecipeOperation (const juce::String& path, int index, const juce::String& key,
                                       const juce::var& value, bool remove)
    {
        auto op = makeOperation (path, index, key, value, remove);
        op.recipeText = true;
        return op;
    }
}

//==============================================================================
void InterfaceUser::timerCallback()
{
    bool running = false;
    appListeners.call ([&] (AppListener& l) { l.isJobRunning (running); });

    if (running != busy.load())
        setBusy (running);

    const bool b = busy.load();

    // In the items view the state is always re-applied: otherwise, once start,
    // config and about had all been pressed before a job was seen running,
    // nothing would ever enable them again. The other views are only forced
    // as before, so that an open dialog does not get the focus every tick.
    if (b != cancelButton.isVisible() || (! b && startButton.isVisible() && ! startButton.isEnabled()))
        setViewState (viewState, viewState == 0 || aboutButton.isEnabled() || configButton.isEnabled() || cancelButton.isVisible());

    // The rest of a view state waits for its next change, the footer does not:
    // a run whose first dialog opened before this tick saw it running (a first
    // start's package sync holds the message thread meanwhile) shows Cancel.
    showRunState();

    // However often the run reported, the bar takes only the latest.
    shownProgress = progress.load();
    progressBar->show (shownProgress);

    for (juce::String text; messageQueue.pop (text);)
        statusTextLabel.setText (WrappedText::bounded (text), juce::dontSendNotification);

    for (juce::String text; logQueue.pop (text);)
    {
    }

    if (std::exchange (firstTick, false))
    {
        juce::String showMore;
        appListeners.call ([&] (AppListener& l) { l.getSetting ("show_more_recipes", showMore); });
        cookbookHeader->setShowMoreState (showMore.getIntValue() > 0);
        applyPalette();
    }

    if (std::exchange (itemsAdded, false))
        appListeners.call ([] (AppListener& l) { l.itemsChanged(); });

    applyPendingItemOperations();
}

void InterfaceUser::applyPendingItemOperations()
{
    applyQueuedItemOperations (true);
}

void InterfaceUser::applyQueuedItemOperations (bool finish)
{
    bool applied = false;

    for (ItemOperation op; itemQueue.pop (op); applied = true)
        if (itemList.applyGathering (op))
            itemsAdded = true;

    if (finish)
        itemList.finishInsertions();

    // Once for the whole queue: a command line of many files fills it many times.
    if (applied)
        showItemChanges();

    itemQueueDrained.signal();
}

void InterfaceUser::applyItemOperation (const ItemOperation& op)
{
    if (itemList.applyGathering (op))
        itemsAdded = true;

    showItemChanges();
}

void InterfaceUser::showItemChanges()
{
    filesTree->repaint();
    showCoverHint (itemList.getRoot().getNumChildren() == 0);
}

void InterfaceUser::pushItemOperation (const ItemOperation& op)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // The message thread is the consumer: rather than drop the change,
        // empty the queue in order and apply this one after it.
        if (! itemQueue.push (op))
        {
            applyQueuedItemOperations (false);
            applyItemOperation (op);
        }

        return;
    }

    // Another thread waits for room while the timer is there to make it;
    // once the timer has stopped nobody empties the queue, and the change is dropped.
    while (! itemQueue.push (op))
    {
        if (! isTimerRunning())
            return;

        itemQueueDrained.wait (100);
    }
}

//==============================================================================
void InterfaceUser::addFile (const juce::String& path, int position, int group)
{
    // A real file's name, kept as it is ("\" is a letter of it); a relative
    // path names no file of its own: it would depend on the working folder.
    if (! ItemList::isAbsolutePath (path))
        return;

    const juce::File file (path);
    bool handled = false;
    appListeners.call ([&] (AppListener& l) { l.addRecipe (file, handled); });

    if (handled)
    {
        appListeners.call ([] (AppListener& l) { l.refreshCookbook(); });
        return;
    }

    auto op = makeOperation (path, -1, "path", path, false);
    op.position = position;
    op.group = group;
    pushItemOperation (op);
}

void InterfaceUser::addFiles (const juce::StringArray& paths, int position, int group)
{
    for (auto& path : paths)
        addFile (path, position, group);
}

void InterfaceUser::filesDropped (const juce::StringArray& paths, int position, int group)
{
    const auto copy = paths;
    addFiles (copy, position, group);
}

void InterfaceUser::forEachSelectedRow (const std::function<void (const ItemList::IdPath&)>& fn, bool lastFirst)
{
    // Collected first: applying a change ends the selection.
    juce::Array<ItemList::IdPath> selected;

    for (const auto& tree : ValueTreeItem::getSelectedTrees (*filesTree))
        selected.add (ItemList::splitIdPath (tree.getProperty ("idpath").toString()));

    if (lastFirst)
        std::reverse (selected.begin(), selected.end());

    for (auto& row : selected)
        fn (row);
}

void InterfaceUser::removeSelectedFiles()
{
    // Last row first: a row taken from the end of the list moves no other.
    forEachSelectedRow ([this] (const ItemList::IdPath& row) { pushItemOperation (makeOperation (row.path, row.index, {}, {}, true)); },
                        true);
}

void InterfaceUser::clearGroupOfSelected()
{
    forEachSelectedRow ([this] (const ItemList::IdPath& row) { pushItemOperation (makeOperation (row.path, row.index, "group", {}, true)); },
                        false);
}

void InterfaceUser::forEachRow (const std::function<void (const ItemList::IdPath&)>& fn, bool lastFirst)
{
    juce::Array<ItemList::IdPath> rows;

    for (const auto& child : itemList.getRoot())
        rows.add (ItemList::splitIdPath (child.getProperty ("idpath").toString()));

    if (lastFirst)
        std::reverse (rows.begin(), rows.end());

    for (auto& row : rows)
        fn (row);
}

void InterfaceUser::removeAllFiles()
{
    // Last row first, as removeSelectedFiles does.
    forEachRow ([this] (const ItemList::IdPath& row) { pushItemOperation (makeOperation (row.path, row.index, {}, {}, true)); }, true);
}

void InterfaceUser::removeAllFileProperties()
{
    forEachRow ([this] (const ItemList::IdPath& row)
    {
        pushItemOperation (makeOperation (row.path, row.index, ItemOperation::removeAllPropertiesKey, {}, true));
    }, false);
}

void InterfaceUser::removeFile (const juce::String& path, int index)
{
    pushItemOperation (makeOperation (path, index, "path", path, true));
}

void InterfaceUser::selectAllFiles()
{
    if (filesTree->getNumSelectedItems() != itemList.getRoot().getNumChildren())
        rootItem->selectAllRows();
    else
        filesTree->clearSelectedItems();
}

//==============================================================================
void InterfaceUser::setFileProperty (const juce::String& path, int index, const juce::String& key, const juce::String& value)
{
    pushItemOperation (makeRecipeOperation (path, index, key, value, false));
}

void InterfaceUser::removeFileProperty (const juce::String& path, int index, const juce::String& key)
{
    pushItemOperation (makeRecipeOperation (path, index, key, {}, true));
}

void InterfaceUser::getFileProperty (juce::var& out, const juce::String& path, int index, const juce::String& key)
{
    out = itemList.getFileProperty (path, index, key);
}

void InterfaceUser::setFiles (const juce::var& files)
{
    pushItemOperation (makeOperation ({}, 0, {}, juce::String(), true));

    if (! files.isArray())
        return;

    for (const auto& element : *files.getArray())
    {
        auto* object = element.getDynamicObject();

        if (object == nullptr)
            continue;

        const auto path = object->getProperty ("path").toString();
        const auto index = native::toWholeNumber<int> (object->getProperty ("index"));
        pushItemOperation (makeRecipeOperation (path, index, "path", path, false));

        for (const auto& property : object->getProperties())
            if (property.name.toString() != "path")
                pushItemOperation (makeRecipeOperation (path, index, property.name.toString(), property.value.toString(), false));
    }
}

void InterfaceUser::getFiles (juce::var& out)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // The timer cannot run while its own thread waits here.
        applyPendingItemOperations();
    }
    else
    {
        // Insertions still gathered count as queued: the next tick puts them in.
        while ((! itemQueue.isEmpty() || itemList.holdsInsertions()) && isTimerRunning())
            itemQueueDrained.wait (100);
    }

    out = itemList.getFiles();
}

void InterfaceUser::getFilePaths (juce::StringArray& out)
{
    itemList.getFilePaths (out);
}

void InterfaceUser::getItems (juce::var& out)
{
    out = itemList.getItems();
}

void InterfaceUser::setItems (const juce::var& items)
{
    itemList.setItems (items);
}

void InterfaceUser::clearItemCache()
{
    itemList.clearItemCache();
    appListeners.call ([] (AppListener& l) { l.addLogLine ("Item Cache cleared"); });
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "korvantix.app", "Korvantix cleaned !");
}
