#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/ListenerArray.h"
#include "ui/InterfaceUserListener.h"

/** One node of the main view's item tree view per node of the item tree: the
    hidden root stands for the item tree's root, its sub-items for the items
    in row order. A node keeps the tree view in step with its value tree,
    hands its row to a TreeItemComponent, refuses drags and drops while a
    recipe runs, and turns drops into changes of the item list: dropped files
    become queued additions, rows dropped onto a row join its group, rows
    dropped into a gap move.

    Threads: message thread only. Grouping and moving change the item tree
    directly; they hold the item list's lock, as every change of the tree must
    while script jobs may read it.
*/
class ValueTreeItem : public juce::TreeViewItem,
                      public juce::SettableTooltipClient,
                      public juce::ValueTree::Listener
{
public:
    class TreeItemComponent;

    /** treeLock is the lock that guards the item tree against readers on other
        threads; sub-items share their parent's. */
    explicit ValueTreeItem (juce::ValueTree node, juce::CriticalSection* treeLock = nullptr);
    ~ValueTreeItem() override;

    //==============================================================================
    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemHeight() const override                 { return rowHeight; }
    bool canBeSelected() const override;
    void itemSelectionChanged (bool isNowSelected) override;
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem (juce::Graphics&, int, int) override {}
    void paintHorizontalConnectingLine (juce::Graphics&, const juce::Line<float>&) override;
    void paintVerticalConnectingLine (juce::Graphics&, const juce::Line<float>&) override;
    void itemClicked (const juce::MouseEvent&) override {}
    void itemDoubleClicked (const juce::MouseEvent&) override {}
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int insertIndex) override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails&, int insertIndex) override;

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

    //==============================================================================
    /** The node's "props" "group" as an integer; -1 when absent. */
    static int getItemGroup (const juce::ValueTree& node);

    /** A copy of the node's "props" value for key; void when absent. */
    static juce::var getItemProperty (const juce::ValueTree& node, const juce::Identifier& key);

    /** Sets "group" in the node's "props" object and repaints the tree view. */
    void setItemGroup (juce::ValueTree node, int group);

    /** The smallest group from 1 upward that no child of root carries; 1000 at most. */
    static int findFreeGroup (const juce::ValueTree& root);

    /** Starts dragging this item's row (the row calls it once the mouse has moved far enough). */
    void startItemDrag (juce::Component& row);

    /** Selects every row of the tree view without deselecting any. */
    void selectAllRows();

    InterfaceUserListener* getFirstListener() const    { return listeners[0]; }

    /** Rebuilds one sub-item per child of the value tree. */
    void refreshSubItems();

    /** The trees of the tree view's selected items, in row order. */
    static juce::Array<juce::ValueTree> getSelectedTrees (juce::TreeView& view);

    /** Called with every sub-item this item makes; a seam for tests that
        count how many row nodes a change builds. */
    std::function<void (ValueTreeItem&)> onSubItemMade;

    void treeChildrenChanged (const juce::ValueTree& parentTree);

    /** Moves the nodes into newParent at insertIndex, keeping the tree view's openness. */
    void moveItems (juce::TreeView& treeView, const juce::Array<juce::ValueTree>& nodes,
                    juce::ValueTree newParent, int insertIndex);

    /** True while any listener reports a running recipe. */
    bool isBusy() const;

    juce::ValueTree getTree() const                     { return tree; }

    /** The root node holds the main view; every sub-item holds its parent's first listener. */
    ListenerArray<InterfaceUserListener> listeners;

    static constexpr int rowHeight = 70;

private:
    juce::CriticalSection& getTreeLock() const noexcept  { return treeLock != nullptr ? *treeLock : ownLock; }

    ValueTreeItem* makeSubItem (const juce::ValueTree& child);

    /** A change of the children of parentTree: mirrorChange mirrors it in
        the sub-items and says whether it could. */
    void childrenChangedAt (const juce::ValueTree& parentTree, const std::function<bool()>& mirrorChange);

    int selectedRows = 0;     // sub-items that are selected

    juce::String uniqueName;
    juce::ValueTree tree;
    juce::CriticalSection* treeLock;
    mutable juce::CriticalSection ownLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeItem)
};
