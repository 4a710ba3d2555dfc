#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "app/UserPrompts.h"
#include "recipes/RecipeSignature.h"
#include "ui/InterfaceUserListener.h"

/** Adds recipes to the recipes folder (the "recipes" entry of the store
    "allowed_folders", searched with its sub-folders) and deletes them.

    A user's recipe is verified, its publisher may be trusted on the spot, a
    recipe with the same ID (or file name) is replaced only after the user
    agrees, and the file is copied in. A default-package recipe must carry a
    built-in key; it is moved in without a question, and what kept it out is
    told through a text for the log. Every replacement writes beside the
    target and renames over it, so a failed copy leaves the old recipe.

    The listener lists are read only; the application's own list answers the
    store and setting reads. Message thread only: the prompts are modal.
*/
class RecipeInstaller
{
public:
    static constexpr const char* coreVersion = "0.6.5";
    /** The word a recipe's "os" must contain, ignoring case. */
    static constexpr const char* systemWord = "linux";

    RecipeInstaller (const ListenerArray<AppListener>& app, const ListenerArray<InterfaceUserListener>& views,
                     AlertPrompt& prompts, juce::StringArray builtInSpices = BuiltInSpices::getList());

    /** Offers a file as a recipe. handled becomes true once the file is to be
        added (nothing of that name or ID is there, or the user agreed to
        replace it); a file refused before that stays an ordinary item. */
    void addRecipe (const juce::File& file, bool& handled);

    enum class PackageOutcome
    {
        installed,  ///< moved into the recipes folder
        refused,    ///< not needed or not acceptable; result says why (may be empty)
        failed      ///< acceptable, but it could not be moved in
    };

    /** Installs one extracted default-package recipe; result says why not.
        placedAt, when given, becomes the recipe in the recipes folder that
        now holds the package's text: the file moved in, or the copy found
        with the same bytes ("no copy needed"); none otherwise. */
    PackageOutcome installPackageRecipe (const juce::File& file, juce::String& result, juce::File* placedAt = nullptr);

    /** True when installPackageRecipe installed the file. */
    bool addPackageRecipe (const juce::File& file, juce::String& result);

    /** Asks before deleting the recipe at that path, which must be a file
        inside the recipes folder; then selects none and rebuilds the
        cookbooks. True when the file was deleted. */
    bool deleteRecipe (const juce::String& recipePath);

    /** The recipes folder from the store; a non-absolute entry counts as none. */
    juce::File getRecipesFolder() const;

    const RecipeVerifier& getVerifier() const noexcept    { return verifier; }

    /** Puts source's bytes at target through a file beside it and a rename;
        with move the source goes (by a rename where it can). Target is left
        as it was when anything fails. */
    static bool replaceFile (const juce::File& source, const juce::File& target, bool move);

    /** True for a file that is inside folder once both are resolved (a link
        named inside folder counts by its own place, not by its target). */
    static bool isInsideFolder (const juce::File& file, const juce::File& folder);

    /** A publisher's "chef" text as a prompt shows it: nobody has checked
        it, so it stands on one line (control and direction characters as
        blanks, at most 64 characters), in quotes, marked as the publisher's
        own words, and cannot word the prompt around it. */
    static juce::String quoteChef (const juce::String& chef);

private:
    struct Verification
    {
        juce::String message, recipeId;
        juce::var header;
        bool spiceUnknown = false;
    };

    Verification verifyFile (const juce::File& file, bool headerOnly, bool builtInOnly) const;
    juce::File findRecipeWithId (const juce::File& recipesFolder, const juce::File& byName,
                                 const juce::String& recipeId, bool headerOnly, const juce::File& incoming) const;
    juce::String getStoreValue (const juce::String& store, const juce::String& key) const;
    void log (const juce::String& text) const;
    void askToTrustChef (const juce::String& chef, const juce::String& spice);

    const ListenerArray<AppListener>& app;
    const ListenerArray<InterfaceUserListener>& views;
    AlertPrompt& prompts;
    RecipeVerifier verifier;

    JUCE_DECLARE_NON_COPYABLE (RecipeInstaller)
};

/** The order of two header "time" values: numbers as numbers, texts as texts;
    -2 when they cannot be compared (one a number, the other a text or void). */
int compareRecipeTimes (const juce::var& a, const juce::var& b);
