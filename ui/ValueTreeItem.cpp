/*
 * Keeps the rows of a tree view in step with the children of a juce::ValueTree node and turns
 * drags and drops into changes of that node. Each item listens to its own node: an added or
 * removed child is mirrored as one sub-item where the two sides line up, otherwise all sub-items
 * are rebuilt. A sub-item takes its parent's lock and first listener as it is made, so that
 * listener must be in place before the rows are. A drop on a row works with its group, a drop on
 * the root with a position, and node changes made here happen under the lock.
 */
#include "ui/ValueTreeItem.h"

#include "ui/TreeItemComponent.h"

namespace
{
    const juce::Identifier propsKey ("props");
    const juce::Identifier idpathKey ("idpath");
    const juce::Identifier groupKey ("group");
    constexpr int highestGroup = 1000;
}

ValueTreeItem::ValueTreeItem (juce::ValueTree node, juce::CriticalSection* lockToUse)
    : uniqueName ("ValueTreeItem " + juce::String (node.getNumChildren()) + " " + juce::String (juce::Time::currentTimeMillis())),
      tree (node),
      treeLock (lockToUse)
{
    // A ValueTree also reports changes made below the node, which is why the child handlers
    // compare the parent they are given with tree.
    tree.addListener (this);
}

ValueTreeItem::~ValueTreeItem()
{
    tree.removeListener (this);
}

bool ValueTreeItem::mightContainSubItems()
{
    return tree.getNumChildren() > 0;
}

juce::String ValueTreeItem::getUniqueName() const
{
    return uniqueName;
}

void ValueTreeItem::itemOpennessChanged (bool isNowOpen)
{
    if (isNowOpen && getNumSubItems() == 0)
    {
        refreshSubItems();
    }
    else
    {
        clearSubItems();
        // Deleted sub-items do not report a deselection, so the count their itemSelectionChanged
        // keeps has to be reset by hand.
        selectedRows = 0;
    }
}

bool ValueTreeItem::canBeSelected() const
{
    return tree.getNumChildren() == 0;
}

std::unique_ptr<juce::Component> ValueTreeItem::createItemComponent()
{
    return std::make_unique<TreeItemComponent> (*this);
}

void ValueTreeItem::paintHorizontalConnectingLine (juce::Graphics& g, const juce::Line<float>& line)
{
    g.drawLine (line);
}

void ValueTreeItem::paintVerticalConnectingLine (juce::Graphics& g, const juce::Line<float>& line)
{
    g.drawLine (line);
}

bool ValueTreeItem::isBusy() const
{
    // Listeners answer by setting this flag; when none does, the item counts as idle.
    bool busy = false;
    listeners.call ([&] (InterfaceUserListener& l) { l.isBusy (busy); });
    return busy;
}

juce::var ValueTreeItem::getDragSourceDescription()
{
    // A void description tells juce::TreeView that the row cannot be dragged.
    if (isBusy())
        return {};

    return tree.getType().toString();
}

bool ValueTreeItem::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! isBusy() && ! files.isEmpty();
}

bool ValueTreeItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&)
{
    return ! isBusy();
}

//==============================================================================
int ValueTreeItem::getItemGroup (const juce::ValueTree& node)
{
    if (auto* props = node.getProperty (propsKey).getDynamicObject())
        if (props->hasProperty (groupKey))
            return (int) props->getProperty (groupKey);

    return -1;
}

juce::var ValueTreeItem::getItemProperty (const juce::ValueTree& node, const juce::Identifier& key)
{
    if (auto* props = node.getProperty (propsKey).getDynamicObject())
        return props->getProperty (key);

    return {};
}

int ValueTreeItem::findFreeGroup (const juce::ValueTree& root)
{
    // One slot more than highestGroup, so that a group can be its own index and 1000 is still in
    // range. Slot 0 stays unused, because groups of 0 or less count as no group.
    std::vector<bool> used ((size_t) highestGroup + 1, false);

    for (const auto& child : root)
    {
        const auto group = getItemGroup (child);

        if (group > 0 && group <= highestGroup)
            used[(size_t) group] = true;
    }

    int group = 1;

    // With children in groups 1, 2, 2 and 4 this stops at 3. It also stops at highestGroup without
    // looking at its slot, so when all are taken the result is 1000, shared with the rows already
    // there.
    while (group < highestGroup && used[(size_t) group])
        ++group;

    return group;
}

juce::Array<juce::ValueTree> ValueTreeItem::getSelectedTrees (juce::TreeView& view)
{
    // In the order the tree view counts its selected items, in one walk
    // (asking for the n-th selected item searches from the top each time).
    juce::Array<juce::ValueTree> trees;
    // A std::function, because the lambda has to call itself for the sub-items. An item is added
    // before its sub-items, which gives row order.
    std::function<void (juce::TreeViewItem&)> visit = [&] (juce::TreeViewItem& item)
    {
        if (item.isSelected())
            if (auto* node = dynamic_cast<ValueTreeItem*> (&item))
                trees.add (node->getTree());

        for (int i = 0; i < item.getNumSubItems(); ++i)
            visit (*item.getSubItem (i));
    };

    if (auto* rootItem = view.getRootItem())
        visit (*rootItem);

    return trees;
}

void ValueTreeItem::setItemGroup (juce::ValueTree node, int group)
{
    {
        // Readers on other threads take the same lock, so the shared props object must not be
        // changed outside it.
        const juce::ScopedLock changing (getTreeLock());
        auto props = node.getProperty (propsKey);

        if (props.getDynamicObject() == nullptr)
            props = new juce::DynamicObject();

        // The var holds a reference to the object, so this already changes the node's own props.
        // Setting the same object again then counts as no change and notifies no listener; only a
        // newly made object does. That is why the view is repainted explicitly below.
        props.getDynamicObject()->setProperty (groupKey, group);
        node.setProperty (propsKey, props, nullptr);
    }

    if (auto* view = getOwnerView())
        view->repaint();
}

//==============================================================================
void ValueTreeItem::filesDropped (const juce::StringArray& files, int insertIndex)
{
    // Asked again here, because a recipe may have started after the drag was accepted.
    if (isBusy())
        return;

    // These values stand for a drop on the root: the gap's index and no group. A drop on a row
    // replaces both with the row's own index and its group, or a free one when it has none.
    int position = insertIndex, group = -1;

    if (tree.getParent().isValid())
    {
        const auto parent = tree.getParent();
        group = getItemGroup (tree);

        if (group <= 0)
            group = findFreeGroup (parent);

        position = parent.indexOf (tree);
    }

    // The main view may rebuild the rows (and delete this item) while it adds
    // the files, so the pass must not read this item's own array.
    const auto targets = listeners;
    const auto dropped = files;
    targets.call ([&] (InterfaceUserListener& l) { l.filesDropped (dropped, position, group); });
}

void ValueTreeItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int insertIndex)
{
    if (isBusy())
        return;

    auto* view = getOwnerView();

    if (view == nullptr)
        return;

    // The selection says what was dragged; the drag description is not read. The list is a copy,
    // so it stays whole when moving the nodes clears the selection.
    const auto dragged = getSelectedTrees (*view);

    // A single row dropped onto itself would otherwise end up in a new group of its own.
    if (dragged.size() == 1
         && dragged.getReference (0).getProperty (idpathKey) == tree.getProperty (idpathKey))
        return;

    if (tree.getParent().isValid())
    {
        auto group = getItemGroup (tree);

        if (group <= 0)
        {
            group = findFreeGroup (tree.getParent());
            // The target row joins the new group first, so that it and the dragged rows carry the
            // same number.
            setItemGroup (tree, group);
        }

        for (auto& node : dragged)
            if (node.hasType ("file"))
                setItemGroup (node, group);
    }
    else
    {
        moveItems (*view, dragged, tree, insertIndex);
    }

    // sourceComponent is a weak reference: it is null here if the move above deleted the dragged
    // row's component.
    if (auto* source = details.sourceComponent.get())
        source->repaint();
}

void ValueTreeItem::moveItems (juce::TreeView& treeView, const juce::Array<juce::ValueTree>& nodes,
                               juce::ValueTree newParent, int insertIndex)
{
    if (nodes.isEmpty())
        return;

    // Taken before the first change, since removing and adding nodes replaces their sub-items
    // through the listener callbacks.
    const auto openness = treeView.getOpennessState (false);

    {
        const juce::ScopedLock changing (getTreeLock());

        for (auto node : nodes)
        {
            auto oldParent = node.getParent();

            // Leaves out a node without a parent, and one that is the new parent or holds it,
            // which would make the tree contain itself.
            if (! oldParent.isValid() || node == newParent || newParent.isAChildOf (node))
                continue;

            // Taking out a node above the gap moves the gap up by one. In A B C D, moving A to gap
            // 3 removes index 0, so A goes in at 2 and the result is B C A D.
            if (oldParent == newParent && oldParent.indexOf (node) < insertIndex)
                --insertIndex;

            oldParent.removeChild (node, nullptr);
            newParent.addChild (node, insertIndex, nullptr);
        }
    }

    if (openness != nullptr)
        treeView.restoreOpennessState (*openness, false);

    if (auto* root = treeView.getRootItem())
        root->treeHasChanged();
}

//==============================================================================
void ValueTreeItem::startItemDrag (juce::Component& row)
{
    const auto description = getDragSourceDescription();

    auto width = getItemWidth();

    // A negative item width means that the row fills the view, so its real width is what remains
    // right of its indent: 380 for a view 400 wide and an indent of 20.
    if (width < 0)
    {
        width = 0;

        if (auto* view = getOwnerView())
            width = juce::jmax (0, view->getViewport()->getViewWidth() - getItemPosition (false).getX());
    }

    // The snapshot is taken at 0.8 of the row's on-screen scale and then made partly transparent,
    // so that the drop target shows through.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&row) * 0.8f;
    auto image = row.createComponentSnapshot ({ 0, 0, width, rowHeight }, true, scale);
    image.multiplyAllAlphas (0.6f);

    // A copy, as in filesDropped, so that the pass does not depend on this item's array.
    const auto targets = listeners;
    targets.call ([&] (InterfaceUserListener& l) { l.startDragging (description, &row, image); });
}

void ValueTreeItem::selectAllRows()
{
    auto* view = getOwnerView();

    if (view == nullptr)
        return;

    // The rows are the root's sub-items (rows have none of their own); asking
    // the tree view for each row by number would search from the top each time.
    auto* rootItem = view->getRootItem();

    if (rootItem == nullptr)
        return;

    for (int row = 0; row < rootItem->getNumSubItems(); ++row)
    {
        auto* item = dynamic_cast<ValueTreeItem*> (rootItem->getSubItem (row));

        if (item == nullptr)
            break;

        // The second argument keeps the other rows selected. Each newly selected row reports to
        // itemSelectionChanged, which keeps the root's selectedRows right.
        if (! item->isSelected())
            item->setSelected (true, false);
    }
}

void ValueTreeItem::refreshSubItems()
{
    clearSubItems();
    selectedRows = 0;

    for (const auto& child : tree)
        addSubItem (makeSubItem (child));
}

void ValueTreeItem::treeChildrenChanged (const juce::ValueTree& parentTree)
{
    if (parentTree != tree)
        return;

    refreshSubItems();
    treeHasChanged();
    setOpen (true);
}

ValueTreeItem* ValueTreeItem::makeSubItem (const juce::ValueTree& child)
{
    // The caller must pass the result to addSubItem, which takes ownership. Until then the item
    // has no parent and no owner view, and onSubItemMade sees it in that state.
    auto* item = new ValueTreeItem (child, treeLock);
    item->listeners.add (getFirstListener());

    if (onSubItemMade != nullptr)
        onSubItemMade (*item);

    return item;
}

void ValueTreeItem::childrenChangedAt (const juce::ValueTree& parentTree, const std::function<bool()>& mirrorChange)
{
    // A change further down belongs to the item of that node, which has its own listener.
    if (parentTree != tree)
        return;

    // A change of the rows ends their selection, as a rebuild would; only
    // when something is selected, since clearing walks every row.
    if (auto* view = getOwnerView())
        if (selectedRows > 0)
            view->clearSelectedItems();

    // One sub-item per change instead of all of them, so that a long list
    // grows and shrinks in time linear in its length; anything that does
    // not line up falls back to the rebuild.
    if (! mirrorChange() || getNumSubItems() != tree.getNumChildren())
        refreshSubItems();

    treeHasChanged();
    setOpen (true);
}

void ValueTreeItem::itemSelectionChanged (bool isNowSelected)
{
    if (auto* parent = dynamic_cast<ValueTreeItem*> (getParentItem()))
        parent->selectedRows += isNowSelected ? 1 : -1;
}

//==============================================================================
void ValueTreeItem::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    auto* view = getOwnerView();

    if (view == nullptr)
        return;

    // Under a closed parent the row is not on screen, so there is nothing to repaint.
    for (auto* parent = getParentItem(); parent != nullptr; parent = parent->getParentItem())
        if (! parent->isOpen())
            return;

    if (auto* row = view->getItemComponent (this))
        row->repaint();
}

void ValueTreeItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    childrenChangedAt (parent, [&]
    {
        // The node already holds the new child while the sub-items do not, so they must be exactly
        // one short for a single insertion to be enough.
        if (getNumSubItems() + 1 != tree.getNumChildren())
            return false;

        // Searched from both ends at once: items are appended, inserted
        // above a row near the top, or put above the last few rows.
        int index = -1;

        // With five children and the new one at index 3, the first pass compares 4 and 0, the
        // second finds it at 3. The two ends meet in the middle, so each child is compared at
        // least once.
        for (int front = 0, back = tree.getNumChildren() - 1; front <= back; ++front, --back)
        {
            if (tree.getChild (back) == child)  { index = back;  break; }
            if (tree.getChild (front) == child) { index = front; break; }
        }

        if (index < 0)
            return false;

        addSubItem (makeSubItem (child), index);
        return true;
    });
}

void ValueTreeItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    childrenChangedAt (parent, [&]
    {
        // The child has already left the node, but its sub-item still stands at the old index.
        // Comparing the trees makes sure that the right row is removed; an index out of range
        // gives null and leads to the rebuild.
        auto* item = dynamic_cast<ValueTreeItem*> (getSubItem (index));

        if (item == nullptr || item->getTree() != child)
            return false;

        removeSubItem (index);
        return true;
    });
}

void ValueTreeItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // Returning false asks for the full rebuild, since a new order cannot be mirrored by adding or
    // removing one sub-item.
    childrenChangedAt (parent, [] { return false; });
}
