#pragma once

#include "recipes/RecipeInstaller.h"

/** Installs the default recipe package when it differs from the one
    installed last (setting "recipe_package_hash") or when the recipes folder
    holds no recipe directly inside it. Every archive entry is extracted
    into a staging folder of the sync's own, made fresh with a name nobody
    knows beforehand directly in the data folder (the application's, through
    AppListener::getDataFolder), where no recipe and no folder setting
    reaches, and written through the descriptor the sync opened; then it is
    handed to the installer, and what kept an entry out is logged. The
    staging folder goes with the pass. Nothing is extracted when it would
    lie where the recipes are.

    An entry is extracted only when its name is a plain file name (no folder
    part, no "..", no link). The hash is stored only after a pass in which
    nothing failed to extract or move in and every entry the installer took
    or found in place stands in the recipes folder with the package's bytes,
    so a broken pass is repeated at the next start.

    Message thread only (the installer's rule); it blocks while it runs.
*/
namespace RecipePackageSync
{
    /** SHA-256 of the whole package, 64 lower-case hexadecimal digits. */
    juce::String getPackageHash (const void* data, size_t size);

    /** One sync of the package; true when it was installed (a pass was made).
        shouldStop is asked before each entry: once it says true the pass
        ends there, unfinished (may be empty). */
    bool sync (const ListenerArray<AppListener>& app, RecipeInstaller& installer, const void* data, size_t size,
               const std::function<bool()>& shouldStop = {});

    /** The sync of the package compiled into the program. */
    bool syncDefaultPackage (const ListenerArray<AppListener>& app, RecipeInstaller& installer,
                             const std::function<bool()>& shouldStop = {});
}
