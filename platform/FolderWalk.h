#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The program's one walk through a folder tree, for every search of a
    folder: the recipes folder (menu, cookbook, installer), the tool search
    and the file natives. JUCE's recursive findChildFiles follows links into
    themselves: two links to ".." in a folder send it down an exponential
    number of paths that never ends.

    Depth first, a folder's own entry before its content. Each folder is
    entered at most once, known by its device and inode, so a link back into
    the tree, or two ways to the same folder, end there; nothing below
    maxDepth levels is entered. Names come as the system lists them and are
    joined to their folder as names, never read as paths.

    Plain functions of the file system; any thread. The stop check runs on
    the walking thread.
*/
namespace FolderWalk
{
    /** What a link to a folder means to the walk. */
    enum class Links
    {
        enter,      // a folder like any other (each folder still once)
        listOnly    // listed as an entry, never entered
    };

    enum class Order
    {
        asListed,   // the order of the system's listing
        byName      // within each folder, by name (byte order)
    };

    /** The deepest a walk goes below its starting folder, and so the
        deepest a recipe's folder may lie below "/": whatever a run may make,
        a walk, and a removal of a tree, which goes as deep, still reach. */
    constexpr int maxTreeDepth = 256;

    struct Options
    {
        Links links = Links::enter;
        Order order = Order::asListed;
        int maxDepth = maxTreeDepth;        // levels below the starting folder that are entered
        std::function<bool()> shouldStop;   // asked before each folder is read; true ends the walk
    };

    struct Entry
    {
        juce::File file;
        juce::String name;
        int depth = 0;                  // 0 for the starting folder's own entries
        bool isLink = false;
        bool isFolder = false;          // a folder, or a link to one
        bool isRegularFile = false;     // a regular file, or a link to one: never a device, pipe or socket
        bool isExecutable = false;      // a regular file with an execute bit
    };

    /** Tells visit every entry below the folder (not the folder itself); a
        folder that cannot be read is listed without content. */
    void walk (const juce::File& folder, const Options& options, const std::function<void (const Entry&)>& visit);

    /** The regular files below the folder whose name the predicate accepts,
        in the walk's order. */
    juce::Array<juce::File> findFiles (const juce::File& folder, const std::function<bool (const juce::String& name)>& accept,
                                       const Options& options = {});
}
