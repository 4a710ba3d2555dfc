/*
 * Holds the folder of an entry as an open descriptor, so that later steps name the entry relative
 * to it and not by its full path. openPlace only looks: if asked to make way, it opens the nearest
 * ancestor that exists and lists the names below it in missing. makeWay then creates those names
 * in order and moves the descriptor down to the entry's own folder. A Place owns its descriptors,
 * and moving it hands them over.
 */
#include "platform/FileOperationsInternal.h"

#include <utility>

namespace FileOperations
{
    using namespace detail;

    // The other Place is left with -1 for both descriptors, so its destructor closes nothing.
    Place::Place (Place&& other) noexcept
        : entry (std::move (other.entry)), name (std::move (other.name)),
          folderFd (std::exchange (other.folderFd, -1)), missing (std::move (other.missing)),
          fileFd (std::exchange (other.fileFd, -1)), status (other.status), refusal (std::move (other.refusal)),
          error (other.error)
    {
    }

    Place& Place::operator= (Place&& other) noexcept
    {
        // Without this test, assigning a Place to itself would close the descriptors it is about
        // to keep.
        if (this != &other)
        {
            close();
            entry = std::move (other.entry);
            name = std::move (other.name);
            folderFd = std::exchange (other.folderFd, -1);
            missing = std::move (other.missing);
            fileFd = std::exchange (other.fileFd, -1);
            status = other.status;
            refusal = std::move (other.refusal);
            error = other.error;
        }

        return *this;
    }

    Place::~Place()
    {
        close();
    }

    void Place::close() noexcept
    {
        if (folderFd >= 0)
            ::close (folderFd);

        if (fileFd >= 0)
            ::close (fileFd);

        // Reset so that a second close() cannot hit a number the system has since given to another
        // file.
        folderFd = fileFd = -1;
    }

    // Reports no error directly: the reason goes into status and error of the Place, so callers
    // ask isOpen() before using it.
    Place openPlace (const juce::File& entry, bool makeWay)
    {
        Place place;
        place.entry = entry;
        place.name = entry.getFileName().toStdString();

        if (place.name.empty())
        {
            place.status = juce::Result::fail ("no file name: " + entry.getFullPathName());
            return place;
        }

        // The entry's folder, most often there already.
        auto existing = entry.getParentDirectory();
        // O_PATH gives a handle for the calls ending in "at" without needing read permission on
        // the folder.
        place.folderFd = ::open (pathOf (existing).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

        // Ends here on success, when no way is to be made, or on an error such as EACCES that
        // making folders would not cure.
        if (place.folderFd >= 0 || ! makeWay || (errno != ENOENT && errno != ENOTDIR))
        {
            if (place.folderFd < 0)
            {
                place.error = errno;
                place.status = failure ("cannot open the folder of", entry, place.error);
            }

            return place;
        }

        // Up to the nearest part that is there; the rest is made below it.
        struct stat info {};

        while (::stat (pathOf (existing).c_str(), &info) != 0)
        {
            // The root is its own parent, which ends the climb.
            if (errno != ENOENT || existing.getParentDirectory() == existing)
            {
                place.error = errno;
                place.status = failure ("cannot make the folder", entry.getParentDirectory(), place.error);
                return place;
            }

            // Inserted at the front to keep the outermost name first: for /a/b/c/f where only /a
            // exists, missing becomes {c} and then {b, c}.
            place.missing.insert (place.missing.begin(), existing.getFileName().toStdString());
            existing = existing.getParentDirectory();
        }

        if (! S_ISDIR (info.st_mode))
        {
            place.error = ENOTDIR;
            place.status = juce::Result::fail ("not a folder: " + existing.getFullPathName());
            return place;
        }

        place.folderFd = ::open (pathOf (existing).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

        if (place.folderFd < 0)
        {
            place.error = errno;
            place.status = failure ("cannot open", existing, place.error);
        }

        return place;
    }

    // The descriptor found stays in the Place, which closes it.
    juce::Result lookAtFile (Place& place)
    {
        if (! place.isOpen())
            return failed (place);

        int error = 0;
        bool notRegular = false;
        place.fileFd = lookAtRegular (place.folderFd, place.name.c_str(), true, error, notRegular);

        if (place.fileFd < 0)
            return notRegular ? juce::Result::fail ("not a file: " + place.entry.getFullPathName())
                              : failure ("cannot open", place.entry, error);

        return juce::Result::ok();
    }

    juce::Result makeWay (Place& place)
    {
        if (! place.isOpen())
            return failed (place);

        for (size_t i = 0; i < place.missing.size(); ++i)
        {
            const auto& name = place.missing[i];
            auto folder = place.entry.getParentDirectory();

            // Finds the path of this folder for the messages only: with {b, c} missing above
            // /a/b/c/f, i = 0 climbs once from /a/b/c to /a/b.
            for (auto k = place.missing.size() - 1; k > i; --k)
                folder = folder.getParentDirectory();

            // EEXIST is accepted because someone else may have made the folder since; the open
            // below then decides whether it really is one.
            if (::mkdirat (place.folderFd, name.c_str(), 0777) != 0 && errno != EEXIST)
                return failure ("cannot make the folder", folder, errno);

            // Never into a link that took the name meanwhile.
            const int inner = ::openat (place.folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

            if (inner < 0)
                return failure ("cannot make the folder", folder, errno);

            ::close (place.folderFd);
            place.folderFd = inner;
        }

        // Emptied so that a second call makes nothing and succeeds.
        place.missing.clear();
        return juce::Result::ok();
    }
}
