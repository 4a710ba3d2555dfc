#include "platform/ExecutableSearch.h"

#include <set>
#include <sys/stat.h>
#include <utility>

namespace
{
    using FolderId = std::pair<dev_t, ino_t>;

    void searchFolder (const juce::File& folder, std::set<FolderId>& entered, juce::StringArray& found)
    {
        struct stat info {};

        if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return;

        if (! entered.insert ({ info.st_dev, info.st_ino }).second)
            return;

        auto children = folder.findChildFiles (juce::File::findFilesAndDirectories,
                                               false, "*", juce::File::FollowSymlinks::yes);
        std::sort (children.begin(), children.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

        for (auto& child : children)
        {
            struct stat childInfo {};

            if (::stat (child.getFullPathName().toRawUTF8(), &childInfo) != 0)
                continue;

            if (S_ISDIR (childInfo.st_mode))
                searchFolder (child, entered, found);
            else if (S_ISREG (childInfo.st_mode) && (childInfo.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
                found.add (child.getFullPathName());
        }
    }
}

juce::StringArray findExecutableFiles (const juce::File& folder)
{
    std::set<FolderId> entered;
    juce::StringArray found;
    searchFolder (folder, entered, found);
    return found;
}
