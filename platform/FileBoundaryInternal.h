#pragma once

// What the files of FileBoundary share: the walk of a path as the kernel
// walks it, and the small helpers of paths as byte strings. For those files
// only.

#include "platform/FileBoundary.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace FileBoundary
{
    namespace detail
    {
        // What the kernel follows before it gives up with ELOOP.
        constexpr int maxLinkSteps = 40;

        // The look-ups the walks have made on this thread (lookupSteps).
        void countStep();

        bool readLinkAt (int folderFd, const std::string& path, std::string& target);
        bool readLink (const std::string& path, std::string& target);

        bool isInside (const std::string& path, const std::string& folder);
        std::string pathOf (const juce::File& file);
        std::string joined (const std::string& folder, const juce::String& name);
        std::string parentOf (const std::string& path);
        std::string nameOf (const std::string& path);

        // A path of bytes as a file: a link's text or a name need not be
        // UTF-8, so it is decoded leniently, never asserted on.
        juce::File fileOf (const std::string& path);

        // Where the kernel says the descriptor is: an absolute path, or none
        // for what has no place (a pipe, a socket) or that reads no path.
        bool descriptorPath (int fd, std::string& path);

        // Files of /proc and of its kind are the running processes, not files.
        bool isProcessFileSystem (int fd);

        // How the walk looks at the file system: a path inside base through
        // the folder's descriptor (the kernel then walks only the part below
        // it), and, for a move that is judged before it is made, a path
        // inside movedTo where it stands now, inside movedFrom.
        struct Lookup
        {
            int baseFd = -1;
            std::string base;
            std::string movedFrom, movedTo;

            std::pair<int, std::string> where (const std::string& path) const;
            bool status (const std::string& path, struct stat& info) const;
            bool linkText (const std::string& path, std::string& text) const;
        };

        // What a walk found.
        struct WalkResult
        {
            std::string path;               // where the system reaches, "/" for the root
            bool throughProc = false;       // it entered /proc on its way
            bool lastIsLink = false;        // the path's own last part is a link
            std::string linkPlace;          // then where that link itself stands
            bool haveInfo = false;          // info is the lstat of the end (no link)
            struct stat info {};
        };

        // The kernel's own walk, from `resolved` (empty for "/") with the
        // parts of `rest`; false when links lead on for more than 40 steps.
        bool walkParts (const Lookup& lookup, std::string resolved, const std::string& rest, WalkResult& out);
        bool walkPath (const Lookup& lookup, const std::string& path, WalkResult& out);
        bool resolvePath (const std::string& path, std::string& resolved);

        // Where the entry of this path stands itself: its folder resolved,
        // its own name kept (a link there is not followed).
        bool ownPlace (const std::string& path, std::string& place);

        // Onto a stack whose top (the back) is the path's first part.
        void pushParts (std::vector<std::string>& pending, const std::string& path);
    }
}
