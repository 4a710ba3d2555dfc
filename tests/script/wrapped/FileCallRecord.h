#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

/** What the script suite's code asked of the disk: every flush (fsync,
    fdatasync, syncfs, sync) and every call that gives a file a name
    (renameat2, renameat, linkat) made while a Recording lives, with the paths
    its descriptors stood for. The suite is linked with --wrap for these
    calls, so the file layer's own calls come through here and then go on to
    the system unchanged.

    Any thread records; one Recording at a time.
*/
namespace file_calls
{
    struct Call
    {
        std::string what;       // "fsync", "fdatasync", "syncfs", "sync", "renameat2", "renameat", "linkat"
        std::string path;       // the file or folder flushed, or the name moved or linked from
        std::string to;         // the new name, for a rename or a link
        dev_t device = 0;       // the file system of what was flushed
        bool succeeded = false;
    };

    class Recording
    {
    public:
        Recording();
        ~Recording();

        std::vector<Call> calls() const;

        Recording (const Recording&) = delete;
        Recording& operator= (const Recording&) = delete;
    };
}
