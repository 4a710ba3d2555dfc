#include "recipes/RecipePackageSync.h"

#include "app/DataFolder.h"
#include "platform/FileBoundary.h"
#include "platform/FileOperations.h"
#include "platform/FolderWalk.h"
#include "recipes/DefaultRecipePackage.h"
#include "recipes/RecipeFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr const char* hashSetting = "recipe_package_hash";
    constexpr const char* stagingPrefix = ".package-staging-";

    // One part, without the "\\" an archive made on Windows writes between
    // folders; "~" is a name like any other.
    bool isPlainFileName (const juce::String& name)
    {
        return FileOperations::childOf (juce::File ("/"), name) != juce::File() && ! name.containsChar ('\\');
    }

    /** A folder of the sync's own, made fresh under a name nobody knows
        beforehand directly in the data folder, where no recipe may write and
        no folder setting may lead: never the temp folder, which a recipe
        whose file is "recipes.recipe" owns as its own. Entries are written
        through the descriptor this object opened, so whatever stands at its
        path meanwhile, nothing is written elsewhere; everything is removed
        with it. Message thread (the sync's). */
    class StagingFolder
    {
    public:
        explicit StagingFolder (const juce::File& dataFolder)
        {
            const int dataFd = ::open (dataFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

            if (dataFd < 0)
            {
                problem = "cannot open the data folder " + dataFolder.getFullPathName() + ": " + juce::String (std::strerror (errno));
                return;
            }

            for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
            {
                const auto candidate = stagingPrefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());

                if (::mkdirat (dataFd, candidate.toRawUTF8(), 0700) != 0)
                {
                    if (errno == EEXIST)
                        continue;

                    problem = "cannot make a staging folder in " + dataFolder.getFullPathName() + ": " + juce::String (std::strerror (errno));
                    break;
                }

                fd = ::openat (dataFd, candidate.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

                if (fd < 0)
                {
                    problem = "cannot open the staging folder: " + juce::String (std::strerror (errno));
                    ::unlinkat (dataFd, candidate.toRawUTF8(), AT_REMOVEDIR);
                    break;
                }

                name = candidate;
                folder = FileOperations::childOf (dataFolder, candidate);
            }

            if (fd < 0 && problem.isEmpty())
                problem = "no fresh staging folder name in " + dataFolder.getFullPathName();

            parentFd = fd >= 0 ? dataFd : -1;

            if (fd < 0)
                ::close (dataFd);
        }

        ~StagingFolder()
        {
            if (fd < 0)
                return;

            for (const auto& entry : written)
                ::unlinkat (fd, entry.toRawUTF8(), 0);

            ::close (fd);
            ::unlinkat (parentFd, name.toRawUTF8(), AT_REMOVEDIR);
            ::close (parentFd);
        }

        bool isOpen() const noexcept                    { return fd >= 0; }
        const juce::File& getFolder() const noexcept    { return folder; }
        const juce::String& getProblem() const noexcept { return problem; }

        /** The path an entry was written under, for the installer. */
        juce::File fileFor (const juce::String& entryName) const   { return FileOperations::childOf (folder, entryName); }

        /** Writes the entry as a new file; false when it is no plain file
            entry or any write fails (a partial file is removed). */
        bool extract (juce::ZipFile& zip, int index)
        {
            const auto* entry = zip.getEntry (index);

            if (fd < 0 || entry == nullptr || entry->isSymbolicLink || ! isPlainFileName (entry->filename))
                return false;

            const auto entryName = entry->filename;
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

            if (in == nullptr)
                return false;

            // A name written twice in one archive is refused, never replaced.
            const int file = ::openat (fd, entryName.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

            if (file < 0)
                return false;

            written.add (entryName);
            bool complete = false;

            {
                FileOperations::OutputFile out (file);
                const auto copied = out.writeFromInputStream (*in, -1);
                out.flush();
                complete = copied == entry->uncompressedSize && out.getStatus().wasOk() && ::fsync (file) == 0;
            }

            if (! complete)
                ::unlinkat (fd, entryName.toRawUTF8(), 0);

            return complete;
        }

    private:
        int fd = -1, parentFd = -1;
        juce::String name, problem;
        juce::File folder;
        juce::StringArray written;

        JUCE_DECLARE_NON_COPYABLE (StagingFolder)
    };

    bool isWithin (const juce::File& path, const juce::File& folder)
    {
        return path == folder || path.isAChildOf (folder);
    }

    // The installer moves every file it takes: staged where the recipes are,
    // that would empty the recipes folder. Judged where the system reaches them.
    bool overlaps (const juce::File& a, const juce::File& b)
    {
        const auto first = FileBoundary::resolve (a), second = FileBoundary::resolve (b);
        return first == juce::File() || second == juce::File() || isWithin (first, second) || isWithin (second, first);
    }

    juce::String hashOfFile (const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (FileOperations::readRegularFile (file, (size_t) maxRecipeFileBytes, bytes).failed())
            return {};

        return juce::SHA256 (bytes.getData(), bytes.getSize()).toHexString();
    }
}

juce::String RecipePackageSync::getPackageHash (const void* data, size_t size)
{
    return juce::SHA256 (data, size).toHexString();
}

bool RecipePackageSync::sync (const ListenerArray<AppListener>& app, RecipeInstaller& installer, const void* data, size_t size,
                              const std::function<bool()>& shouldStop)
{
    const auto log = [&] (const juce::String& text)
    {
        if (text.isNotEmpty())
            app.call ([&] (AppListener& listener) { listener.addLogLine (text); });
    };

    const auto recipesFolder = installer.getRecipesFolder();

    if (recipesFolder != juce::File() && ! recipesFolder.isDirectory())
        recipesFolder.createDirectory();

    juce::String stored;
    app.call ([&] (AppListener& listener) { listener.getSetting (hashSetting, stored); });

    const auto hash = getPackageHash (data, size);
    const auto install = ! stored.equalsIgnoreCase (hash)
                          || recipesFolder == juce::File()
                          || FolderWalk::findFiles (recipesFolder, [] (const juce::String& name) { return name.endsWith (".recipe"); },
                                                { .maxDepth = 0 }).isEmpty();

    if (! install)
        return false;

    bool complete = true;

    if (recipesFolder != juce::File() && recipesFolder.isDirectory())
    {
        const auto dataFolder = askDataFolder (app);

        StagingFolder staging (dataFolder);

        const auto haveStaging = staging.isOpen() && ! overlaps (staging.getFolder(), recipesFolder);

        if (! staging.isOpen())
            log ("recipe package not extracted: " + staging.getProblem());
        else if (! haveStaging)
            log ("recipe package not extracted: its folder " + staging.getFolder().getFullPathName()
                 + " is the recipes folder " + recipesFolder.getFullPathName() + " or lies in it or holds it");

        // Where each entry meant to stand ended up, with the hash of what the
        // package holds: checked once the pass is over.
        std::vector<std::pair<juce::File, juce::String>> placed;

        juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            if (shouldStop != nullptr && shouldStop())
            {
                log ("recipe package installation stopped: the program is closing");
                complete = false;
                break;
            }

            const auto* entry = zip.getEntry (i);
            const auto name = entry != nullptr && isPlainFileName (entry->filename) ? entry->filename : juce::String();
            const auto extracted = haveStaging && name.isNotEmpty() && staging.extract (zip, i);

            // An entry that could not be extracted is still offered: the
            // installer refuses the missing file, and the loop ends there.
            const auto file = name.isNotEmpty() && haveStaging ? staging.fileFor (name) : juce::File();
            const auto entryHash = extracted ? hashOfFile (file) : juce::String();
            juce::String result;
            juce::File target;
            const auto outcome = file == juce::File() ? RecipeInstaller::PackageOutcome::refused
                                                      : installer.installPackageRecipe (file, result, &target);

            if (outcome != RecipeInstaller::PackageOutcome::installed)
                log (result);

            if (target != juce::File())
                placed.emplace_back (target, entryHash);

            if (outcome == RecipeInstaller::PackageOutcome::failed)
                complete = false;

            if (! extracted)
            {
                log ("recipe package entry could not be extracted: " + (entry != nullptr ? entry->filename : juce::String (i)));
                complete = false;
                break;
            }
        }

        // Installed is what stands in the recipes folder now, not what each
        // step answered.
        for (const auto& [target, entryHash] : placed)
        {
            if (entryHash.isEmpty() || hashOfFile (target) != entryHash)
            {
                log ("recipe package entry is not in place: " + target.getFullPathName());
                complete = false;
            }
        }
    }

    if (complete)
        app.call ([&] (AppListener& listener) { listener.setSetting (hashSetting, hash); });
    else
        log ("recipe package not completely installed, it is installed again at the next start");

    return true;
}

bool RecipePackageSync::syncDefaultPackage (const ListenerArray<AppListener>& app, RecipeInstaller& installer,
                                            const std::function<bool()>& shouldStop)
{
    return sync (app, installer, DefaultRecipePackage::data, DefaultRecipePackage::size, shouldStop);
}
