#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "ui/ItemOperation.h"

#include <atomic>
#include <unordered_map>
#include <vector>

/** The item list behind the main view: the item tree (a value tree of type
    "root" whose "file" children carry "idpath" and "props"), the item cache
    that recipes keep across runs, and the rule that turns one ItemOperation
    into a change of the tree.

    Threads: only the message thread changes the tree and the cache (apply,
    the drag-and-drop handlers, clearItemCache). Script jobs read them on the
    job pool's worker through getFiles, getFileProperty, getItems and setItems.
    Every access of either side holds getLock(), so a worker read never sees
    a change half done. The tree view and its rows read on the message thread
    without the lock.
*/
class ItemList : private juce::ValueTree::Listener
{
public:
    ItemList();
    ~ItemList() override;

    /** The root of the item tree. */
    juce::ValueTree getRoot() const                 { return root; }

    /** The lock that every change and every worker read holds. */
    juce::CriticalSection& getLock() const noexcept { return lock; }

    /** Applies one operation to the tree; true when it created an item.
        First puts any gathered insertions into the tree. Message thread. */
    bool apply (ItemOperation operation);

    /** As apply, except that new items inserted above a row are gathered:
        each insert at one row would shift every later row (and every row
        node), so a drop of many files would take time quadratic in their
        number. The gathered items go into the tree together, above the row
        and last one first, as inserting each at that row would leave them,
        by finishInsertions() or by the next operation that is not another
        insertion at that row. Until then they count as still queued: the
        tree and its reads do not hold them, but further additions do take
        their indices into account. Message thread. */
    bool applyGathering (ItemOperation operation);

    /** Puts the gathered insertions into the tree. Message thread. */
    void finishInsertions();

    /** True while insertions are gathered and not yet in the tree. Any thread. */
    bool holdsInsertions() const noexcept           { return heldCount.load() > 0; }

    /** One deep copy of every item's "props", in row order, each with "index"
        set from its "idpath". Any thread. */
    juce::var getFiles() const;

    /** The text of that item's property, empty when the item or the key is
        absent. The path is a recipe's text (see ItemOperation::recipeText). Any thread. */
    juce::String getFileProperty (const juce::String& path, int index, const juce::String& key) const;

    /** Full path names of the "file" items, in row order. Message thread. */
    void getFilePaths (juce::StringArray& out) const;

    /** The cache itself (not a copy); a value that holds no object is first
        replaced by an empty object. Any thread. */
    juce::var getItems();
    void setItems (const juce::var& items);
    void clearItemCache();

    /** Sets "file_icon" (from the extension table), "path" and "index" in the object props holds. */
    void presetFileProperties (juce::var& props, const juce::File& file, int index) const;

    /** The glyph name for a file extension (any case, without the dot); empty when unlisted. */
    juce::String getIconNameForExtension (const juce::String& extension) const;

    /** The child whose "idpath" is path, ":" and index, or a gathered
        insertion of that "idpath"; invalid when absent.
        Found through an index of the children by "idpath", so that adding,
        changing and removing items stays linear in their number. */
    juce::ValueTree findItem (const juce::String& path, int index) const;

    /** How many indices the search for a free one has tried so far: naming
        one file n times should cost about n tries. Message thread. */
    juce::int64 getFreeIndexTries() const noexcept                  { return freeIndexTries; }

    //==============================================================================
    /** Native paths of this platform: only these name files that can become items. */
    static bool isAbsolutePath (const juce::String& path) noexcept    { return path.startsWithChar ('/'); }

    static juce::String makeIdPath (const juce::String& path, int index);

    /** "idpath" split into the path (before the last ":") and the number at its end. */
    struct IdPath
    {
        juce::String path;
        int index = 0;
    };

    static IdPath splitIdPath (const juce::String& idPath);

    static constexpr const char* fileType = "file";

private:
    // The index follows every change of the tree, also the moves and group
    // changes the tree view makes directly.
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void rebuildIndex();
    bool applyOne (ItemOperation operation, bool gather);

    // A recipe's path as an item's path: as it stands when it names an item
    // of that index, else as recipePathText takes it.
    juce::String pathOfRecipeText (const juce::String& path, int index) const;

    // Insertions gathered above the row at heldPosition, in the order of
    // their operations; found by "idpath" while they wait.
    std::vector<juce::ValueTree> held;
    std::unordered_map<juce::String, juce::ValueTree> heldByIdPath;
    int heldPosition = -1, heldGroup = -1;
    std::atomic<int> heldCount { 0 };

    juce::ValueTree root { "root" };
    std::unordered_map<juce::String, juce::ValueTree> byIdPath;
    bool sharedIdPaths = false;

    // Per path, an index below which every index is taken (in the tree or
    // gathered): a new item starts its search for a free index there, so
    // that naming one file n times costs n steps, not n squared. Lowered when
    // an item goes, dropped when the index is rebuilt.
    std::unordered_map<juce::String, int> takenBelow;
    juce::int64 freeIndexTries = 0;
    void noteIndexFreed (const juce::String& idPath);
    juce::var itemCache;
    juce::HashMap<juce::String, juce::String> extensionIcons;
    mutable juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ItemList)
};
