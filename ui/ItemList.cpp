#include "ui/ItemList.h"

#include "script/NativeArguments.h"


namespace
{
    // Lower-case extension → icon glyph name, read up to the "END" marker.
    const char* const FileIconTable[][2] =
    {
        { "txt",  "FileText" },       { "pdf",  "FilePdfO" },
        { "rtf",  "FileWordO" },      { "doc",  "FileWordO" },
        { "xls",  "FileExcelO" },     { "csv",  "FileExcelO" },
        { "ppt",  "FilePowerpointO" },
        { "jpeg", "FilePhotoO" },     { "jpg",  "FilePhotoO" },
        { "gif",  "FilePictureO" },   { "png",  "FilePictureO" },
        { "psd",  "FileImageO" },     { "bmp",  "FileZipO" },
        { "zip",  "FileArchiveO" },
        { "wav",  "FileSoundO" },     { "aiff", "FileSoundO" },
        { "aif",  "FileSoundO" },     { "flac", "FileSoundO" },
        { "mp3",  "FileAudioO" },     { "aac",  "FileAudioO" },
        { "avi",  "FileMovieO" },     { "mp4",  "FileMovieO" },
        { "m4p",  "FileVideoO" },     { "mov",  "FileVideoO" },
        { "cpp",  "FileCodeO" },      { "h",    "FileCodeO" },
        { "htm",  "FileCodeO" },      { "html", "FileCodeO" },
        { "END",  "" }
    };

    const juce::Identifier idpathKey ("idpath");
    const juce::Identifier propsKey ("props");
    // Made once: an Identifier made from text looks the text up in the
    // shared pool, a cost paid per item on a long list.
    const juce::Identifier indexKey ("index");
    const juce::Identifier pathKey ("path");
    const juce::Identifier fileIconKey ("file_icon");
    const juce::Identifier groupKey ("group");

    // A deep copy of the object a "props" value holds, or a new empty object.
    juce::var copyOfProps (const juce::var& props)
    {
        if (props.getDynamicObject() != nullptr)
            return props.clone();

        return new juce::DynamicObject();
    }

    // The row of a child. Lists are emptied from their end (the main view
    // queues removals last row first), so the end is looked at before the
    // search from the start.
    int indexOfRow (const juce::ValueTree& parent, const juce::ValueTree& child)
    {
        const auto last = parent.getNumChildren() - 1;

        if (last >= 0 && parent.getChild (last) == child)
            return last;

        return parent.indexOf (child);
    }
}

ItemList::ItemList()
{
    for (auto* entry = FileIconTable; juce::String (entry[0][0]) != "END"; ++entry)
        extensionIcons.set (entry[0][0], entry[0][1]);

    root.addListener (this);
}

ItemList::~ItemList()
{
    root.removeListener (this);
}

void ItemList::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == root && ! byIdPath.emplace (child.getProperty (idpathKey).toString(), child).second)
        rebuildIndex();     // a shared "idpath": the first in row order is the one found
}

void ItemList::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != root)
        return;

    const auto found = byIdPath.find (child.getProperty (idpathKey).toString());

    if (found == byIdPath.end() || found->second != child)
        return;

    byIdPath.erase (found);
    noteIndexFreed (child.getProperty (idpathKey).toString());

    // Two children with one "idpath" only come from changing the tree by
    // hand; the one left behind must stay findable.
    if (sharedIdPaths)
        rebuildIndex();
}

void ItemList::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (property == idpathKey && node.getParent() == root)
        rebuildIndex();
}

void ItemList::noteIndexFreed (const juce::String& idPath)
{
    const auto freed = splitIdPath (idPath);

    if (const auto found = takenBelow.find (freed.path); found != takenBelow.end() && found->second > freed.index)
        found->second = juce::jmax (0, freed.index);
}

void ItemList::rebuildIndex()
{
    byIdPath.clear();
    takenBelow.clear();
    sharedIdPaths = false;

    // The first child wins, as a search in row order would find it.
    for (const auto& child : root)
        if (! byIdPath.emplace (child.getProperty (idpathKey).toString(), child).second)
            sharedIdPaths = true;
}

juce::String ItemList::makeIdPath (const juce::String& path, int index)
{
    return path + ":" + juce::String (index);
}

ItemList::IdPath ItemList::splitIdPath (const juce::String& idPath)
{
    const auto colon = idPath.lastIndexOfChar (':');
    return { colon < 0 ? idPath : idPath.substring (0, colon), idPath.getTrailingIntValue() };
}

juce::String ItemList::getIconNameForExtension (const juce::String& extension) const
{
    return extensionIcons[extension.toLowerCase()];
}

void ItemList::presetFileProperties (juce::var& props, const juce::File& file, int index) const
{
    auto* object = props.getDynamicObject();

    if (object == nullptr)
        return;

    const auto fullPath = file.getFullPathName();
    const auto dot = fullPath.lastIndexOfChar ('.');
    const auto extension = dot > fullPath.lastIndexOfChar ('/') ? fullPath.substring (dot + 1) : juce::String();

    object->setProperty (fileIconKey, getIconNameForExtension (extension));
    object->setProperty (pathKey, fullPath);
    object->setProperty (indexKey, index);
}

juce::ValueTree ItemList::findItem (const juce::String& path, int index) const
{
    const auto idPath = makeIdPath (path, index);

    if (const auto found = byIdPath.find (idPath); found != byIdPath.end())
        return found->second;

    if (! heldByIdPath.empty())
        if (const auto found = heldByIdPath.find (idPath); found != heldByIdPath.end())
            return found->second;

    return {};
}

juce::String ItemList::pathOfRecipeText (const juce::String& path, int index) const
{
    if (index >= 0 && findItem (path, index).isValid())
        return path;

    return recipePathText (path);
}

bool ItemList::apply (ItemOperation op)
{
    return applyOne (std::move (op), false);
}

bool ItemList::applyGathering (ItemOperation op)
{
    return applyOne (std::move (op), true);
}

void ItemList::finishInsertions()
{
    const juce::ScopedLock changing (lock);

    if (held.empty())
        return;

    auto items = std::move (held);
    held.clear();
    heldByIdPath.clear();

    const auto position = juce::jmin (heldPosition, root.getNumChildren());
    const auto numBelow = root.getNumChildren() - position;

    // Last one first, each below the one before: every insert then shifts
    // only the rows that were below the run. When those are many, they are
    // taken off the end and put back after the run instead, so that every
    // row moves once (a row moved costs more than a shift by one place).
    const auto numItems = (juce::int64) items.size();

    if (numItems * numBelow <= 64 * (numItems + 2 * (juce::int64) numBelow))
    {
        auto row = position;

        for (auto item = items.rbegin(); item != items.rend(); ++item)
            root.addChild (*item, row++, nullptr);
    }
    else
    {
        std::vector<juce::ValueTree> below;
        below.reserve ((size_t) numBelow);

        for (int row = root.getNumChildren() - 1; row >= position; --row)
        {
            below.push_back (root.getChild (row));
            root.removeChild (row, nullptr);
        }

        for (auto item = items.rbegin(); item != items.rend(); ++item)
            root.appendChild (*item, nullptr);

        for (auto row = below.rbegin(); row != below.rend(); ++row)
            root.appendChild (*row, nullptr);
    }

    heldCount = 0;
}

bool ItemList::applyOne (ItemOperation op, bool gather)
{
    const juce::ScopedLock changing (lock);

    // Anything but a further new item above the same row sees the gathered ones in place.
    if (! held.empty() && ! (gather && ! op.remove && op.index == -1 && op.position == heldPosition && op.group == heldGroup))
        finishInsertions();

    if (op.path == "undefined")
        op.path = {};

    if (op.remove && op.path.isEmpty() && op.key.isEmpty())
    {
        root.removeAllChildren (nullptr);
        root.removeAllProperties (nullptr);
        return false;
    }

    if (op.recipeText)
        op.path = pathOfRecipeText (op.path, op.index);

    if (op.remove && op.path.isNotEmpty() && op.key == ItemOperation::removeAllPropertiesKey)
    {
        if (op.index < 0)
            return false;

        auto node = findItem (op.path, op.index);

        if (node.isValid())
        {
            juce::var props (new juce::DynamicObject());
            presetFileProperties (props, juce::File (op.path), op.index);
            node.setProperty (propsKey, props, nullptr);
        }

        return false;
    }

    juce::ValueTree node;

    if (op.index >= 0)
    {
        node = findItem (op.path, op.index);
    }
    else if (op.index == -1)
    {
        auto& firstCandidate = takenBelow[op.path];
        op.index = firstCandidate;

        while (++freeIndexTries, findItem (op.path, op.index).isValid())
            ++op.index;

        firstCandidate = op.index;
    }

    if (node.isValid())
    {
        if (op.remove && op.key.isEmpty())
        {
            root.removeChild (indexOfRow (root, node), nullptr);
        }
        else if (op.key.isNotEmpty())
        {
            const auto props = node.getProperty (propsKey);

            if (op.remove && props.getDynamicObject() == nullptr)
                return false;

            auto changed = copyOfProps (props);

            if (op.remove)
                changed.getDynamicObject()->removeProperty (op.key);
            else
                changed.getDynamicObject()->setProperty (op.key, op.value);

            node.setProperty (propsKey, changed, nullptr);
        }

        return false;
    }

    // Relative paths never name an item (they would depend on the working
    // folder), and an index below -1 addresses no item that could exist.
    if (op.remove || op.index < 0 || ! op.type.equalsIgnoreCase (fileType) || ! isAbsolutePath (op.path))
        return false;

    const juce::File file (op.path);

    if (! file.exists())
        return false;

    juce::ValueTree item (fileType);
    item.setProperty (idpathKey, makeIdPath (op.path, op.index), nullptr);

    juce::var props (new juce::DynamicObject());

    if (op.key.isNotEmpty())
        props.getDynamicObject()->setProperty (op.key, op.value);

    const auto numRows = root.getNumChildren();

    if (op.group >= 0)
    {
        props.getDynamicObject()->setProperty (groupKey, op.group);

        if (op.position >= 0 && op.position < numRows)
        {
            auto row = root.getChild (op.position);
            auto rowProps = copyOfProps (row.getProperty (propsKey));
            rowProps.getDynamicObject()->setProperty (groupKey, op.group);
            row.setProperty (propsKey, rowProps, nullptr);
        }
    }

    presetFileProperties (props, file, op.index);
    item.setProperty (propsKey, props, nullptr);

    if (gather && op.position >= 0 && op.position < numRows)
    {
        heldPosition = op.position;
        heldGroup = op.group;
        heldByIdPath.emplace (item.getProperty (idpathKey).toString(), item);
        held.push_back (item);
        heldCount = (int) held.size();
        return true;
    }

    root.addChild (item, op.position >= 0 && op.position < numRows ? op.position : -1, nullptr);
    return true;
}

juce::var ItemList::getFiles() const
{
    const juce::ScopedLock reading (lock);
    juce::Array<juce::var> files;
    files.ensureStorageAllocated (root.getNumChildren());

    for (const auto& child : root)
    {
        // A copy of the object's own property list (names and values in their
        // order) deepened only where a value holds an object or an array: the
        // same result as a generic deep clone, without its passes and
        // lookups, which dominate a read of a long list.
        auto* source = child.getProperty (propsKey).getDynamicObject();
        auto* copy = source != nullptr ? new juce::DynamicObject (*source) : new juce::DynamicObject();
        const juce::var props (copy);

        auto& properties = copy->getProperties();

        for (int i = 0; i < properties.size(); ++i)
            if (auto* value = properties.getVarPointerAt (i); value->isObject() || value->isArray())
                *value = value->clone();

        copy->setProperty (indexKey, child.getProperty (idpathKey).toString().getTrailingIntValue());
        files.add (props);
    }

    return juce::var (std::move (files));
}

juce::String ItemList::getFileProperty (const juce::String& path, int index, const juce::String& key) const
{
    const juce::ScopedLock reading (lock);
    const auto node = findItem (pathOfRecipeText (path, index), index);

    if (! node.isValid())
        return {};

    if (auto* props = node.getProperty (propsKey).getDynamicObject())
        if (props->hasProperty (key))
            return props->getProperty (key).toString();

    return {};
}

void ItemList::getFilePaths (juce::StringArray& out) const
{
    const juce::ScopedLock reading (lock);

    for (const auto& child : root)
    {
        if (! child.getType().toString().equalsIgnoreCase (fileType))
            continue;

        const auto path = splitIdPath (child.getProperty (idpathKey).toString()).path;

        if (isAbsolutePath (path))
            out.add (juce::File (path).getFullPathName());
    }
}

juce::var ItemList::getItems()
{
    const juce::ScopedLock reading (lock);

    if (itemCache.getDynamicObject() == nullptr)
        itemCache = new juce::DynamicObject();

    return itemCache;
}

void ItemList::setItems (const juce::var& items)
{
    const juce::ScopedLock changing (lock);
    itemCache = items;
}

void ItemList::clearItemCache()
{
    const juce::ScopedLock changing (lock);
    itemCache = juce::var();
}
