#pragma once

#include "recipes/RecipeInstaller.h"

/** Installs the default recipe package when it differs from the one
    installed last (setting "recipe_package_hash") or when the recipes folder
    holds no recipe directly inside it. Every archive entry is extracted into
    the "recipes" folder inside the "temp" folder and handed to the
    installer; what kept an entry out is logged. Nothing is extracted when
    that folder is the recipes folder, lies in it or holds it.

    An entry is extracted only when its name is a plain file name (no folder
    part, no "..", no link), and never through an existing link. The hash is
    stored only after a pass in which nothing failed to extract or move in,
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
