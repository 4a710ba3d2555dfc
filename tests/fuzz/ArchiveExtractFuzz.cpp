// libFuzzer target: the input bytes are unpacked as a ZIP archive into a
// fresh folder beside a sentinel folder; anything written outside the
// target, or a sentinel changed, aborts the run.

#include "platform/FileOperations.h"
#include "script/natives/ArchiveExtractor.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Names in the scratch folder, which must be exactly "target" and "outside".
    int countEntries (const char* folder)
    {
        int count = 0;

        if (auto* listing = ::opendir (folder))
        {
            while (auto* entry = ::readdir (listing))
                if (entry->d_name[0] != '.' || (entry->d_name[1] != 0 && (entry->d_name[1] != '.' || entry->d_name[2] != 0)))
                    ++count;

            ::closedir (listing);
        }

        return count;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // tmpfs where there is one: every extracted file is synced.
    char scratchName[] = "/dev/shm/kx-archive-fuzz-XXXXXX";

    if (::access ("/dev/shm", W_OK) != 0)
        std::snprintf (scratchName, sizeof (scratchName), "/tmp/kx-archive-fuzz-XXXXXX");


    if (::mkdtemp (scratchName) == nullptr)
        return 0;

    const juce::File scratch (scratchName);
    const auto target = scratch.getChildFile ("target");
    const auto outside = scratch.getChildFile ("outside");
    const auto sentinel = outside.getChildFile ("keep.txt");
    target.createDirectory();
    outside.createDirectory();
    sentinel.replaceWithText ("keep");

    // Home and the working folder are the sentinel folder while the archive
    // is unpacked, so that a name read as "~/..." or as relative to the
    // working folder shows up in the check below instead of on the machine.
    const auto outsidePath = outside.getFullPathName();
    ::setenv ("HOME", outsidePath.toRawUTF8(), 1);

    if (::chdir (outsidePath.toRawUTF8()) != 0)
        return 0;

    juce::MemoryInputStream zip (data, size, false);
    ArchiveExtractor::Limits limits;
    limits.maxTotalBytes = 1 << 20;
    limits.maxEntries = 1000;
    (void) ArchiveExtractor::extract (zip, target, (size > 0 && (data[0] & 1) != 0), limits);

    (void) ::chdir ("/");

    if (countEntries (scratchName) != 2 || countEntries (outside.getFullPathName().toRawUTF8()) != 1
        || sentinel.loadFileAsString() != "keep" || FileOperations::isSymbolicLink (target) || ! target.isDirectory())
    {
        std::fprintf (stderr, "the archive changed something outside its folder: %s\n", scratchName);
        std::abort();
    }

    FileOperations::deleteWithoutFollowing (scratch);
    return 0;
}
