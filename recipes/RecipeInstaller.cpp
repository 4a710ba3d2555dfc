/*
 * Decides whether a recipe file may enter the recipes folder and carries the change out. Both ways
 * in follow one path: verify the incoming file, look through the folder for the recipe it would
 * replace, weigh the two, check system and core version, then write. They differ in who decides:
 * addRecipe asks the user and copies, installPackageRecipe settles it alone and moves.
 * Verification comes first because the search relies on the ID it yields. No recipe state is kept
 * between calls; folder and keys are asked from the application's listeners each time.
 */
#include "recipes/RecipeInstaller.h"

#include "app/FolderSettings.h"
#include "app/VersionCompare.h"
#include "recipes/RecipeFile.h"
#include "platform/FileOperations.h"
#include "recipes/RecipeCatalogue.h"

#include <juce_cryptography/juce_cryptography.h>

#include <filesystem>

namespace
{
    bool hasRecipeExtension (const juce::File& file)
    {
        // Case-sensitive: "X.RECIPE" is an ordinary item.
        return file.getFileExtension() == ".recipe";
    }

    // A plain substring test: "Windows, Linux" passes, while a header without "os" yields an empty
    // text and is turned away.
    bool isForThisSystem (const juce::var& header)
    {
        return header["os"].toString().containsIgnoreCase (RecipeInstaller::systemWord);
    }

    bool needsNewerCore (const juce::var& header)
    {
        return compareVersions (header["core_version"].toString(), RecipeInstaller::coreVersion) > 0;
    }

    // Empty for a file too large to be a recipe: it is not read, and matches nothing.
    juce::String fileHash (const juce::File& file)
    {
        if (file.getSize() > maxRecipeFileBytes)
            return {};

        // Hashes from the stream, without loading the text. A file that cannot be opened gives the
        // empty text too, so a caller must rule out an empty hash before it compares two.
        juce::FileInputStream in (file);
        return in.openedOk() ? juce::SHA256 (in).toHexString() : juce::String();
    }

    // A bool or void value is no number here, so a "time" of that kind ends as not comparable.
    bool isNumber (const juce::var& v)  { return v.isInt() || v.isInt64() || v.isDouble(); }
}

// Callers test for exactly 1 or -1, so 0 and -2 both mean "no known order" to them. Numbers
// compare as doubles: 100 against 100.5 gives -1. Texts compare character by character: "9"
// against "10" gives 1, and the text "100" against the number 100 gives -2.
int compareRecipeTimes (const juce::var& a, const juce::var& b)
{
    if (isNumber (a) && isNumber (b))
    {
        const auto x = (double) a, y = (double) b;
        return x < y ? -1 : (x > y ? 1 : 0);
    }

    // String::compare promises only the sign of its result; the clamp turns it into the exact -1,
    // 0 or 1 that callers test for.
    if (a.isString() && b.isString())
        return juce::jlimit (-1, 1, a.toString().compare (b.toString()));

    return -2;
}

//==============================================================================
RecipeInstaller::RecipeInstaller (const ListenerArray<AppListener>& appListeners,
                                  const ListenerArray<InterfaceUserListener>& viewListeners,
                                  AlertPrompt& alertPrompts, juce::StringArray builtInSpices)
    : app (appListeners), views (viewListeners), prompts (alertPrompts), verifier (appListeners, std::move (builtInSpices))
{
}

// The listeners fill in value by reference. When none answers it stays empty, so a missing entry
// and an empty one look the same to the caller.
juce::String RecipeInstaller::getStoreValue (const juce::String& store, const juce::String& key) const
{
    juce::String value;
    app.call ([&] (AppListener& listener) { listener.getStoreValue (store, key, value); });
    return value;
}

void RecipeInstaller::log (const juce::String& text) const
{
    app.call ([&] (AppListener& listener) { listener.addLogLine (text); });
}

juce::File RecipeInstaller::getRecipesFolder() const
{
    return FolderSettings::folderOf (getStoreValue ("allowed_folders", "recipes"));
}

// Gathers the verifier's output arguments in one value. An empty message is the sign of success;
// the callers here test that and not the ID or header.
RecipeInstaller::Verification RecipeInstaller::verifyFile (const juce::File& file, bool headerOnly, bool builtInOnly) const
{
    Verification v;
    v.message = verifier.verifyRecipeFile (file, v.spiceUnknown, v.recipeId, v.header, headerOnly, builtInOnly);
    return v;
}

// Verifies each recipe in the folder and its sub-folders to learn its ID, and falls back to byName
// when none matches; the result may therefore be a file that does not exist yet. recipeId must not
// be empty, because a candidate's message is not looked at and one without an ID would match. An
// ID match beats a name match: a new "c.recipe" whose ID stands in "sub/a.recipe" replaces the
// latter.
juce::File RecipeInstaller::findRecipeWithId (const juce::File& recipesFolder, const juce::File& byName,
                                              const juce::String& recipeId, bool headerOnly, const juce::File& incoming) const
{
    auto target = byName;
    auto candidates = findRecipeFiles (recipesFolder);
    // Sorting makes the choice repeatable when several files carry the same ID, whatever order the
    // folder walk gives.
    candidates.sort();

    // A link in the recipes folder may lead to the incoming file itself (the
    // package's copies wait in the data folder's temp folder): never its own target.
    for (const auto& candidate : candidates)
        if (! FileOperations::isSameFile (candidate, incoming) && verifyFile (candidate, headerOnly, false).recipeId == recipeId)
            target = candidate;   // the last match wins

    return target;
}

bool RecipeInstaller::isInsideFolder (const juce::File& file, const juce::File& folder)
{
    // An empty File has no path to resolve, and getRecipesFolder may return one when no folder is
    // set.
    if (file == juce::File() || folder == juce::File())
        return false;

    std::error_code error;
    // Only the parent is resolved and the name put back afterwards; resolving the whole path would
    // follow a link to its target and judge that place instead.
    const auto parent = std::filesystem::weakly_canonical (file.getParentDirectory().getFullPathName().toStdString(), error);

    if (error)
        return false;

    const auto base = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), error);

    if (error)
        return false;

    const auto resolved = FileOperations::childOf (juce::File (juce::String (parent.string())), file.getFileName());
    // The test is strict: the folder itself does not count as inside itself.
    return resolved.isAChildOf (juce::File (juce::String (base.string())));
}

bool RecipeInstaller::replaceFile (const juce::File& source, const juce::File& target, bool move)
{
    // The source is checked first, so a missing one does not leave a newly made target folder
    // behind. Missing parent folders of the target are created.
    if (! source.existsAsFile() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    // rename(2) replaces the target in one step, and replaces a link with the
    // file instead of writing through it.
    if (move && source.replaceFileIn (target))
        return true;

    // Reached for a plain copy, and for a move whose rename failed, as it does between two file
    // systems.
    if (FileOperations::copyFile (source, target).failed())
        return false;

    // The source goes only after the copy has succeeded, so a failed move leaves it in place. The
    // result of the deletion does not change the answer.
    if (move)
        source.deleteFile();

    return true;
}

//==============================================================================
juce::String RecipeInstaller::quoteChef (const juce::String& chef)
{
    constexpr int maxLength = 64;
    // Double quotes become single ones, so that the text cannot close the quotes put around it
    // below.
    auto name = RecipeCatalogue::makeLoggable (chef).replaceCharacter ('"', '\'');

    // One pass only halves a run of blanks: four become two, then one, hence the loop.
    while (name.contains ("  "))
        name = name.replace ("  ", " ");

    name = name.trim();

    // The ellipsis counts towards the limit: a name of 100 characters keeps 63 and gets one more,
    // 64 in all. Trimming before the ellipsis can make it shorter.
    if (name.length() > maxLength)
        name = name.substring (0, maxLength - 1).trimEnd() + juce::String::charToString (0x2026);

    return "\"" + name + "\" (the publisher's own words, not verified)";
}

// The store holds one key per chef, under the chef's text plus "-pub" ("Basil" gives "Basil-pub"),
// which is why agreeing replaces an earlier key. The unaltered text forms the entry's name; the
// cleaned form is for display only. Declining stores nothing.
void RecipeInstaller::askToTrustChef (const juce::String& chef, const juce::String& spice)
{
    const auto existing = getStoreValue ("spices", chef + "-pub");
    const auto shown = quoteChef (chef);
    juce::String text = shown + " is a unknown chef, do you want to trust it?\n\n";

    if (existing.isNotEmpty() && existing != spice)
        text << "WARNING: another key of " << shown << " is trusted already. Trusting this one replaces it, "
             << "and recipes signed with the other key will no longer load.\n\n";

    text << "USING RECIPES FROM 3RD PARTY SOURCES IS AT YOUR OWN RISK!\nTovrane does not hold any responibility";

    if (prompts.askOkCancel (AlertPrompt::Icon::warning, "Oh thats a unknown spice !", text, "Yes, I agree"))
        app.call ([&] (AppListener& listener) { listener.setStoreValue ("spices", chef + "-pub", spice); });
}

// handled turns true before the system and core checks run, so a recipe refused there, or one
// whose copy fails, still counts as taken and is not treated as an ordinary item by the caller.
void RecipeInstaller::addRecipe (const juce::File& file, bool& handled)
{
    handled = false;

    // The name first: every file named on a command line or dropped comes
    // through here, and only the recipes need a look at the disk.
    if (! hasRecipeExtension (file) || ! file.existsAsFile())
        return;

    bool spiceUnknown = false;
    juce::String recipeId;
    juce::var header;
    auto message = verifier.verifyRecipeFile (file, spiceUnknown, recipeId, header, false, false);

    const auto spice = header["spice"].toString();
    const auto chef = header["chef"].toString();

    // A file too large to be read has no header, and is named all the same.
    if (message.isNotEmpty() && (spice.isNotEmpty() || file.getSize() > maxRecipeFileBytes))
        prompts.showMessage (AlertPrompt::Icon::warning, "korvantix.app",
                             file.getFileName() + " is not a valid recipe:\n" + message);

    // Trust can be offered only with both texts at hand: one names the store entry, the other is
    // its value.
    if (spiceUnknown && chef.isNotEmpty() && spice.isNotEmpty())
    {
        askToTrustChef (chef, spice);
        // Verified again whatever the answer was: message, ID and header used from here on come
        // from this pass, and agreeing to the prompt does not by itself let the recipe through.
        message = verifier.verifyRecipeFile (file, spiceUnknown, recipeId, header, false, false);
    }

    if (message.isNotEmpty())
        return;

    const auto recipesFolder = getRecipesFolder();

    if (recipesFolder == juce::File())
        return;

    const auto target = findRecipeWithId (recipesFolder, FileOperations::childOf (recipesFolder, file.getFileName()), recipeId, false, file);

    if (! target.existsAsFile())
    {
        handled = true;
    }
    else
    {
        // The target may have been found by name alone, so its own ID and time have to be read
        // before the two are compared.
        const auto existing = verifyFile (target, false, false);
        message = existing.message;

        if (existing.message.isEmpty())
        {
            // Age counts only between recipes of the same ID. Equal times, times that cannot be
            // compared, and a different recipe under the same file name all lead to the plain
            // question.
            const auto older = existing.recipeId == recipeId
                                && compareRecipeTimes (header["time"], existing.header["time"]) == -1;

            if (older)
            {
                // Set before the answer is known, so the log mentions the older recipe even when
                // the user agrees to replace it.
                message = "recipe older than the existing";
                handled = prompts.askOkCancel (AlertPrompt::Icon::info, "Add recipe",
                                               "Recipe is older than the existing.\n\nDo you want to replace it anyway?");
            }
            else
            {
                handled = prompts.askOkCancel (AlertPrompt::Icon::info, "Add recipe", "Add recipe?");
            }
        }
        else
        {
            // An existing file that does not verify is not replaced here: handled stays false and
            // the method ends below.
            prompts.showMessage (AlertPrompt::Icon::info, "Add recipe", "Recipe spice error!\n" + existing.message);
        }

        if (message.isNotEmpty())
            log ("Add recipe error! " + message);

        if (! handled)
        {
            log ("Add recipe cancelled " + target.getFullPathName());
            return;
        }
    }

    if (! isForThisSystem (header))
    {
        prompts.showMessage (AlertPrompt::Icon::info, "Add recipe",
                             "Recipe is not compatible with this Operating System. Only " + header["os"].toString());
        return;
    }

    if (needsNewerCore (header))
    {
        prompts.showMessage (AlertPrompt::Icon::info, "Add recipe",
                             "The recipe core version " + header["core_version"].toString()
                               + " is not supported.\nPlease update korvantix.app first.");
        return;
    }

    const auto path = target.getFullPathName();

    // Copied, not moved: the file belongs to the user and stays where it was.
    if (! replaceFile (file, target, false))
    {
        prompts.showMessage (AlertPrompt::Icon::info, "korvantix.app",
                             "Failed to add recipe, file could not be copied to \n" + path);
        log ("Add recipe failed, could not copy to " + path);
        return;
    }

    // The rebuild is requested before the selection, since the new path is not in a cookbook built
    // earlier.
    app.call ([] (AppListener& listener) { listener.refreshCookbook(); });
    views.call ([&] (InterfaceUserListener& view) { view.selectRecipeByFile (path); });
    log ("Add recipe ok " + path);
}

//==============================================================================
RecipeInstaller::PackageOutcome RecipeInstaller::installPackageRecipe (const juce::File& file, juce::String& result,
                                                                      juce::File* placedAt)
{
    // Cleared first, so that every early return reports no placed file.
    if (placedAt != nullptr)
        *placedAt = juce::File();

    if (! file.existsAsFile() || ! hasRecipeExtension (file))
        return PackageOutcome::refused;

    // The whole file is verified, and against the built-in keys only: a key the user has chosen to
    // trust does not admit a package recipe.
    const auto incoming = verifyFile (file, false, true);

    // Also without a spice: a package recipe that does not verify is never
    // installed, and its empty ID must not match recipes that have none.
    if (incoming.message.isNotEmpty())
    {
        result = file.getFileName() + " is not a valid package recipe: " + incoming.message;
        return PackageOutcome::refused;
    }

    const auto recipesFolder = getRecipesFolder();

    if (recipesFolder == juce::File())
        return PackageOutcome::refused;

    const auto target = findRecipeWithId (recipesFolder, FileOperations::childOf (recipesFolder, file.getFileName()),
                                          incoming.recipeId, true, file);

    // A staged file that is the installed one (reached through a link) is
    // no copy of it: "no copy needed" would have the caller remove it.
    if (FileOperations::isSameFile (file, target) || isInsideFolder (file, recipesFolder))
    {
        result = "Add recipe failed, " + file.getFullPathName() + " is in the recipes folder itself";
        return PackageOutcome::failed;
    }

    if (target.existsAsFile())
    {
        // Identical bytes end the matter before any time, system or version check. The outcome is
        // "refused" although placedAt is set, because the folder already holds this text. An empty
        // hash never counts as a match.
        if (const auto hash = fileHash (file); hash.isNotEmpty() && hash == fileHash (target))
        {
            result = "no copy needed, hash match " + file.getFileName();

            if (placedAt != nullptr)
                *placedAt = target;

            return PackageOutcome::refused;
        }

        // The installed recipe may carry any accepted key, not just a built-in one, and is checked
        // by its header only.
        const auto existing = verifyFile (target, true, false);
        const auto order = compareRecipeTimes (incoming.header["time"], existing.header["time"]);
        const auto sameId = existing.recipeId == incoming.recipeId;

        // Neither this branch nor the next one returns: a target that does not verify is logged
        // and then replaced, unlike in addRecipe. Only a package recipe known to be older stops
        // here. Equal or incomparable times, and another ID under the same name, go on to be
        // replaced as well.
        if (existing.message.isNotEmpty())
        {
            log ("Add package recipe error, " + target.getFullPathName() + " " + existing.message);
            result = "Target recipe spice error!\n" + existing.message;
        }
        else if (sameId && order == 1)
        {
            result = "recipe with same ID but older version exists";
        }
        else if (sameId && order == -1)
        {
            result = "new recipe timestamp older than the existing " + file.getFileName();
            log ("Add recipe cancelled " + target.getFileName());
            return PackageOutcome::refused;
        }
    }

    if (! isForThisSystem (incoming.header))
    {
        result = "new recipe is not compatible with this Operating System. Only " + incoming.header["os"].toString();
        return PackageOutcome::refused;
    }

    if (needsNewerCore (incoming.header))
    {
        result = "new recipe version is not supported. please get an updated version of this app.\n\nRecipe core version: "
                   + incoming.header["core_version"].toString() + ", current core: " + coreVersion;
        return PackageOutcome::refused;
    }

    // The staged file is moved. A failure is reported as "failed" rather than "refused", because
    // the package sync then leaves its hash unsaved and installs the package again at the next
    // start.
    if (! replaceFile (file, target, true))
    {
        result = "Add recipe failed, could not copy to " + target.getFullPathName();
        return PackageOutcome::failed;
    }

    log ("Add recipe ok " + target.getFullPathName());

    if (placedAt != nullptr)
        *placedAt = target;

    return PackageOutcome::installed;
}

bool RecipeInstaller::addPackageRecipe (const juce::File& file, juce::String& result)
{
    return installPackageRecipe (file, result) == PackageOutcome::installed;
}

//==============================================================================
bool RecipeInstaller::deleteRecipe (const juce::String& recipePath)
{
    // A relative path becomes an empty File, which the existence test below turns away, so it is
    // never resolved against the working directory.
    const auto recipe = juce::File::isAbsolutePath (recipePath) ? juce::File (recipePath) : juce::File();

    if (! recipe.existsAsFile() || ! isInsideFolder (recipe, getRecipesFolder()))
    {
        log ("recipe not deleted, it is no file in the recipes folder: " + recipePath);
        return false;
    }

    const auto name = recipePath.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);

    if (! prompts.askOkCancel (AlertPrompt::Icon::question, "korvantix.app", "Delete the current recipe?\n" + name))
        return false;

    if (! recipe.deleteFile())
    {
        log ("recipe could not be deleted " + recipePath);
        return false;
    }

    log ("recipe deleted " + recipePath);
    // The selection is cleared before the cookbooks are rebuilt, so that the deleted recipe is no
    // longer the current one by then.
    app.call ([] (AppListener& listener) { listener.selectRecipe ({}, true); });
    views.call ([] (InterfaceUserListener& view) { view.refreshCookbook(); });
    return true;
}
