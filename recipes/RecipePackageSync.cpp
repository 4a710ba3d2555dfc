#include "recipes/RecipePackageSync.h"

#include "platform/FileBoundary.h"
#include "platform/FileOperations.h"
#include "platform/FolderWalk.h"
#include "recipes/DefaultRecipePackage.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    constexpr const char* hashSetting = "recipe_package_hash";

    // One part, without the "\" an archive made on Windows writes between
    // folders; "~" is a name like any other.
    bool isPlainFileName (const juce::String& name)
    {
        return FileOperations::childOf (juce::File ("/"), name) != juce::File() && ! name.containsChar ('\\');
    }

    /** Writes the entry as a new file; false when it is no plain file entry or
        any write fails (a partial file is removed). */
    bool extractEntry (juce::ZipFile& zip, int index, const juce::File& folder)
    {
        const auto* entry = zip.getEntry (index);

        if (entry == nullptr || entry->isSymbolicLink || ! isPlainFileName (entry->filename))
            return false;

        const auto file = FileOperations::childOf (folder, entry->filename);

        if ((file.exists() || file.isSymbolicLink()) && ! file.deleteFile())
            return false;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return false;

        bool written = false;

        {
            juce::FileOutputStream out (file);

            if (out.openedOk())
            {
                const auto copied = out.writeFromInputStream (*in, -1);
                out.flush();
                written = copied == entry->uncompressedSize && ! out.getStatus().failed();
            }
        }

        if (! written)
            file.deleteFile();

        return written;
    }

    bool isWithin (const juce::File& path, const juce::File& folder)
    {
        return path == folder || path.isAChildOf (folder);
    }

    // The extraction deletes what stands under an entry's name and the
    // installer moves every file it takes: done where the recipes are, that
    // empties the recipes folder. Judged where the system reaches them.
    bool overlaps (const juce::File& a, const juce::File& b)
    {
        const auto first = FileBoundary::resolve (a), second = FileBoundary::resolve (b);
        return first == juce::File() || second == juce::File() || isWithin (first, second) || isWithin (second, first);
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
        juce::String tempPath;
        app.call ([&] (AppListener& listener) { listener.getStoreValue ("allowed_folders", "temp", tempPath); });

        const auto tempFolder = juce::File::isAbsolutePath (tempPath) ? FileOperations::childOf (juce::File (tempPath), "recipes")
                                                                       : juce::File();
        const auto apart = tempFolder != juce::File() && ! overlaps (tempFolder, recipesFolder);

        if (tempFolder != juce::File() && ! apart)
            log ("recipe package not extracted: its folder " + tempFolder.getFullPathName()
                 + " is the recipes folder " + recipesFolder.getFullPathName() + " or lies in it or holds it");

        const auto haveTempFolder = apart && tempFolder.createDirectory().wasOk() && ! tempFolder.isSymbolicLink();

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
            const auto extracted = haveTempFolder && name.isNotEmpty() && extractEntry (zip, i, tempFolder);

            // An entry that could not be extracted is still offered: the
            // installer refuses the missing file, and the loop ends there.
            const auto file = name.isNotEmpty() && haveTempFolder ? FileOperations::childOf (tempFolder, name) : juce::File();
            juce::String result;
            const auto outcome = file == juce::File() ? RecipeInstaller::PackageOutcome::refused
                                                      : installer.installPackageRecipe (file, result);

            if (outcome != RecipeInstaller::PackageOutcome::installed)
            {
                log (result);

                if (extracted)
                    file.deleteFile();
            }

            if (outcome == RecipeInstaller::PackageOutcome::failed)
                complete = false;

            if (! extracted)
            {
                log ("recipe package entry could not be extracted: " + (entry != nullptr ? entry->filename : juce::String (i)));
                complete = false;
                break;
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
