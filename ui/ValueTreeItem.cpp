#include "ui/ValueTreeItem.h"

#include "ui/TreeItemComponent.h"

namespace
{
    const juce::Identifier propsKey ("props");
    const juce::Identifier idpathKey ("idpath");
    constexpr int highestGroup = 1000;
}

ValueTreeItem::ValueTreeItem (juce::ValueTree node, juce::CriticalSection* lockToUse)
    : uniqueName ("ValueTreeItem " + juce::String (node.getNumChildren()) + " " + juce::String (juce::Time::currentTimeMillis())),
      tree (node),
      treeLock (lockToUse)
{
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
        refreshSubItems();
    else
        clearSubItems();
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
    bool busy = false;
    listeners.call ([&] (InterfaceUserListener& l) { l.isBusy (busy); });
    return busy;
}

juce::var ValueTreeItem::getDragSourceDescription()
{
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
        if (props->hasProperty ("group"))
            return (int) props->getProperty ("group");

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
    juce::Array<int> used;

    for (const auto& child : root)
        used.add (getItemGroup (child));

    int group = 1;

    while (group < highestGroup && used.contains (group))
        ++group;

    return group;
}

void ValueTreeItem::setItemGroup (juce::ValueTree node, int group)
{
    {
        const juce::ScopedLock changing (getTreeLock());
        auto props = node.getProperty (propsKey);

        if (props.getDynamicObject() == nullptr)
            props = new juce::DynamicObject();

        props.getDynamicObject()->setProperty ("group", group);
        node.setProperty (propsKey, props, nullptr);
    }

    if (auto* view = getOwnerView())
        view->repaint();
}

//==============================================================================
void ValueTreeItem::filesDropped (const juce::StringArray& files, int insertIndex)
{
    if (isBusy())
        return;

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

    juce::Array<juce::ValueTree> dragged;
    const auto numSelected = view->getNumSelectedItems();

    for (int i = 0; i < numSelected; ++i)
        if (auto* item = dynamic_cast<ValueTreeItem*> (view->getSelectedItem (i)))
            dragged.add (item->getTree());

    if (numSelected == 1 && dragged.size() == 1
         && dragged.getReference (0).getProperty (idpathKey) == tree.getProperty (idpathKey))
        return;

    if (tree.getParent().isValid())
    {
        auto group = getItemGroup (tree);

        if (group <= 0)
        {
            group = findFreeGroup (tree.getParent());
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

    if (auto* source = details.sourceComponent.get())
        source->repaint();
}

void ValueTreeItem::moveItems (juce::TreeView& treeView, const juce::Array<juce::ValueTree>& nodes,
                               juce::ValueTree newParent, int insertIndex)
{
    if (nodes.isEmpty())
        return;

    const auto openness = treeView.getOpennessState (false);

    {
        const juce::ScopedLock changing (getTreeLock());

        for (auto node : nodes)
        {
            auto oldParent = node.getParent();

            if (! oldParent.isValid() || node == newParent || newParent.isAChildOf (node))
                continue;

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

    if (width < 0)
    {
        width = 0;

        if (auto* view = getOwnerView())
            width = juce::jmax (0, view->getViewport()->getViewWidth() - getItemPosition (false).getX());
    }

    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&row) * 0.8f;
    auto image = row.createComponentSnapshot ({ 0, 0, width, rowHeight }, true, scale);
    image.multiplyAllAlphas (0.6f);

    const auto targets = listeners;
    targets.call ([&] (InterfaceUserListener& l) { l.startDragging (description, &row, image); });
}

void ValueTreeItem::selectAllRows()
{
    auto* view = getOwnerView();

    if (view == nullptr)
        return;

    for (int row = 0; row < view->getNumRowsInTree(); ++row)
    {
        auto* item = dynamic_cast<ValueTreeItem*> (view->getItemOnRow (row));

        if (item == nullptr)
            break;

        if (! item->isSelected())
            item->setSelected (true, false);
    }
}

void ValueTreeItem::refreshSubItems()
{
    clearSubItems();

    for (const auto& child : tree)
    {
        auto* item = new ValueTreeItem (child, treeLock);
        item->listeners.add (getFirstListener());
        addSubItem (item);
    }
}

void ValueTreeItem::treeChildrenChanged (const juce::ValueTree& parentTree)
{
    if (parentTree != tree)
        return;

    refreshSubItems();
    treeHasChanged();
    setOpen (true);
}

//==============================================================================
void ValueTreeItem::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    auto* view = getOwnerView();

    if (view == nullptr)
        return;

    for (auto* parent = getParentItem(); parent != nullptr; parent = parent->getParentItem())
        if (! parent->isOpen())
            return;

    if (auto* row = view->getItemComponent (this))
        row->repaint();
}

void ValueTreeItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)        { treeChildrenChanged (parent); }
void ValueTreeItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) { treeChildrenChanged (parent); }
void ValueTreeItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)         { treeChildrenChanged (parent); }
