#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "app/UserPrompts.h"
#include "recipes/RecipeSignature.h"
#include "ui/InterfaceUserListener.h"

#include <optional>

/** The three JSON texts a script job puts in front of a recipe: the allowed
    folders (with "output", "content" and "temp" pointing into a sub-folder
    named after the recipe), the allowed tools, and the globals object (the
    "global_var" store plus facts about the recipe, the system and the run). */
struct RecipeRunEnvironment
{
    juce::String foldersText, appsText, gvarText;
};

/** What the application knows about the run that the stores do not hold. */
struct RecipeRunFacts
{
    bool monitorMode = false;      ///< the menu bar's "Monitor" state
    int cpuMegahertz = 0;          ///< measured at start-up
    bool online = false;           ///< the service server answered
};

/** The file name of a recipe path up to its last ".", when that dot comes after
    the last separator. Never empty, "." or "..": a file such as ".recipe" or
    "...recipe" would otherwise be handed the whole output, content and temp
    folders (or the ones above them), every other recipe's work with them.
    Such a name gets a stand-in of its own ("recipe-" and 16 hexadecimal
    digits of its file name's SHA-256), the same on every run. */
juce::String getRecipeName (const juce::String& recipePath);

/** The folder a run of the recipe works in below one of the allowed folders:
    always a child of its own, named after the recipe (a name such as "~" is
    only a name); a name that names no child gets the stand-in getRecipeName
    would give it. */
juce::File getRecipeWorkFolder (const juce::File& folder, const juce::String& recipeName);

/** The keys the run environment sets in the globals object, in this order. */
const juce::StringArray& getRunGlobalKeys();

/** Verifies the recipe text (whole signature, user-trusted spices count) and
    builds the environment from the stores as they are now; returns the
    verification text (empty for a valid recipe) and hands back the
    verification's outputs. The folders are named, not created. */
juce::String buildRunEnvironment (const ListenerArray<AppListener>& app, const RecipeRunFacts& facts,
                                  RecipeRunEnvironment& environment,
                                  const juce::String& recipeName, const juce::String& recipePath,
                                  const juce::String& recipeText, bool& spiceUnknown, juce::String& recipeId,
                                  juce::var& header,
                                  const juce::StringArray& builtInSpices = BuiltInSpices::getList());

/** Everything a script job for one run is made from. */
struct RecipeRunRequest
{
    juce::String recipeText;
    RecipeRunEnvironment environment;
    int permissionPreset = 0;   ///< 1 for a recipe signed with a built-in key, letter for letter
    bool debugDialogs = false;
    juce::String entryFunction;
    bool isInstaller = false;   ///< "type" is "installer", ignoring case
};

/** The function that installs an installer recipe's tool. */
constexpr const char* installFunctionName = "korvantix_install";

/** The checks before a run of one function of the current recipe. Refusals
    show their alert or log their lines (no recipe: an alert, then the
    cookbook opens) and give no request. "main" of an installer that has none
    runs its install function. Message thread only: the alerts are modal. */
std::optional<RecipeRunRequest> prepareRecipeRun (const ListenerArray<AppListener>& app,
                                                  const ListenerArray<InterfaceUserListener>& views,
                                                  AlertPrompt& prompts, const RecipeRunFacts& facts,
                                                  const juce::String& currentRecipePath,
                                                  const juce::String& functionName,
                                                  const juce::StringArray& builtInSpices = BuiltInSpices::getList());
