/*
 * Walks a folder tree with an explicit stack in place of recursion. The stack holds the folders
 * from the starting one down to the one being read, each with its names and a position in them.
 * Each round takes one name from the top folder, classifies it, reports it, and then pushes it if
 * it is to be entered. findFiles is a filter over the same walk, so when shouldStop ends it early,
 * the files found so far are returned.
 */
#include "platform/FolderWalk.h"

#include "platform/FileOperations.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace FolderWalk
{
    namespace
    {
        using FolderId = std::pair<dev_t, ino_t>;

        // Reads the whole listing and closes it before returning, so a deep walk keeps no
        // directory handles open. A folder that cannot be opened gives an empty list.
        std::vector<std::string> listNames (const juce::File& folder, Order order)
        {
            std::vector<std::string> names;

            if (auto* listing = ::opendir (folder.getFullPathName().toRawUTF8()))
            {
                while (auto* entry = ::readdir (listing))
                    if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                        names.emplace_back (entry->d_name);

                ::closedir (listing);
            }

            if (order == Order::byName)
                std::sort (names.begin(), names.end());

            return names;
        }

        struct OpenFolder
        {
            juce::File folder;
            std::vector<std::string> names;
            size_t next = 0;
            int depth = 0;
        };
    }

    void walk (const juce::File& folder, const Options& options, const std::function<void (const Entry&)>& visit)
    {
        struct stat rootInfo {};

        // stat follows links, so a starting folder that is itself a link is walked even with
        // Links::listOnly.
        if (::stat (folder.getFullPathName().toRawUTF8(), &rootInfo) != 0 || ! S_ISDIR (rootInfo.st_mode))
            return;

        std::set<FolderId> entered { { rootInfo.st_dev, rootInfo.st_ino } };
        std::vector<OpenFolder> open;

        auto stopped = [&options] { return options.shouldStop != nullptr && options.shouldStop(); };

        if (stopped())
            return;

        open.push_back ({ folder, listNames (folder, options.order), 0, 0 });

        while (! open.empty())
        {
            auto& top = open.back();

            if (top.next >= top.names.size())
            {
                open.pop_back();
                continue;
            }

            // The position moves on before any continue below, so a name that fails lstat is not
            // tried again.
            const auto& name = top.names[top.next++];
            Entry entry;
            entry.file = FileOperations::childOf (top.folder, juce::String::fromUTF8 (name.c_str()));
            entry.name = juce::String::fromUTF8 (name.c_str());
            entry.depth = top.depth;

            const auto path = entry.file.getFullPathName();
            struct stat own {}, target {};

            if (::lstat (path.toRawUTF8(), &own) != 0)
                continue;   // gone since the listing

            entry.isLink = S_ISLNK (own.st_mode);
            // A link whose target is missing is still visited, with isLink set and the other flags
            // false.
            const bool reached = ! entry.isLink || ::stat (path.toRawUTF8(), &target) == 0;
            const auto& info = entry.isLink ? target : own;

            entry.isFolder = reached && S_ISDIR (info.st_mode);
            entry.isRegularFile = reached && S_ISREG (info.st_mode);
            entry.isExecutable = entry.isRegularFile && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;

            // The insert must stay last: a folder turned down for its link or depth is then not
            // marked as entered, and another way can still enter it. With maxDepth 1, a folder at
            // depth 0 is entered, while one inside it, at depth 1, is only listed.
            const bool enter = entry.isFolder
                            && (! entry.isLink || options.links == Links::enter)
                            && top.depth < options.maxDepth
                            && entered.insert ({ info.st_dev, info.st_ino }).second;

            const auto depth = top.depth;
            visit (entry);

            // top may be gone once the stack grows; only copies are used below.
            if (enter)
            {
                if (stopped())
                    return;

                // Read after the visit, so the listing includes what visit changed in this folder.
                open.push_back ({ entry.file, listNames (entry.file, options.order), 0, depth + 1 });
            }
        }
    }

    juce::Array<juce::File> findFiles (const juce::File& folder, const std::function<bool (const juce::String& name)>& accept,
                                       const Options& options)
    {
        juce::Array<juce::File> found;

        walk (folder, options, [&] (const Entry& entry)
        {
            if (entry.isRegularFile && accept (entry.name))
                found.add (entry.file);
        });

        return found;
    }
}
