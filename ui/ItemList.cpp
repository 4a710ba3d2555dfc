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

void ItemList::rebuildIndex()
{
    byIdPath.clear();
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

    object->setProperty ("file_icon", getIconNameForExtension (extension));
    object->setProperty ("path", fullPath);
    object->setProperty ("index", index);
}

juce::ValueTree ItemList::findItem (const juce::String& path, int index) const
{
    const auto found = byIdPath.find (makeIdPath (path, index));
    return found != byIdPath.end() ? found->second : juce::ValueTree();
}

bool ItemList::apply (ItemOperation op)
{
    const juce::ScopedLock changing (lock);

    if (op.path == "undefined")
        op.path = {};

    if (op.remove && op.path.isEmpty() && op.key.isEmpty())
    {
        root.removeAllChildren (nullptr);
        root.removeAllProperties (nullptr);
        return false;
    }

    op.path = toNativePath (op.path);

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
        op.index = 0;

        while (findItem (op.path, op.index).isValid())
            ++op.index;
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
        props.getDynamicObject()->setProperty ("group", op.group);

        if (op.position >= 0 && op.position < numRows)
        {
            auto row = root.getChild (op.position);
            auto rowProps = copyOfProps (row.getProperty (propsKey));
            rowProps.getDynamicObject()->setProperty ("group", op.group);
            row.setProperty (propsKey, rowProps, nullptr);
        }
    }

    presetFileProperties (props, file, op.index);
    item.setProperty (propsKey, props, nullptr);
    root.addChild (item, op.position >= 0 && op.position < numRows ? op.position : -1, nullptr);
    return true;
}

juce::var ItemList::getFiles() const
{
    const juce::ScopedLock reading (lock);
    juce::Array<juce::var> files;

    for (const auto& child : root)
    {
        auto props = copyOfProps (child.getProperty (propsKey));
        props.getDynamicObject()->setProperty ("index", child.getProperty (idpathKey).toString().getTrailingIntValue());
        files.add (props);
    }

    return files;
}

juce::String ItemList::getFileProperty (const juce::String& path, int index, const juce::String& key) const
{
    const juce::ScopedLock reading (lock);
    const auto node = findItem (toNativePath (path), index);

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
