/*
 * Makes the main views show a chosen recipe and the window wear its colours. showRecipe verifies
 * the recipe first and takes texts and palette from the header only when that succeeds, so a
 * refused recipe changes neither. The views and the application are reached through the listener
 * lists, and applyRecipePalette can also be called without a RecipeSelection.
 */
#include "recipes/RecipeSelection.h"

#include "ui/TNLookAndFeel.h"

// "Mint Cream" gives 5, while "mint cream" matches nothing and gives 0. A header that is no object
// reads as an empty name and ends at 0 too, so the result is always a valid index into
// RecipePalettes.
int findRecipePalette (const juce::var& header)
{
    const auto name = header.getProperty ("palette", {}).toString();

    for (int i = 0; i < (int) RecipePalettes.size(); ++i)
        if (name == RecipePalettes[(size_t) i].name)
            return i;

    return 0;
}

void applyRecipePalette (const ListenerArray<InterfaceUserListener>& views, const juce::var& header,
                         TNLookAndFeel* lookAndFeel)
{
    const auto& palette = RecipePalettes[(size_t) findRecipePalette (header)];

    if (lookAndFeel == nullptr)
        lookAndFeel = TNLookAndFeel::getDefault();

    // The colours are set before the views are told, so a view that reads them from the look and
    // feel finds the new ones. Without any look and feel the views are still told.
    if (lookAndFeel != nullptr)
        lookAndFeel->setPalette (juce::StringArray::fromTokens (palette.colours, ",", {}));

    views.call ([] (InterfaceUserListener& view) { view.applyPalette(); });
}

//==============================================================================
RecipeSelection::RecipeSelection (const ListenerArray<AppListener>& appListeners,
                                  const ListenerArray<InterfaceUserListener>& viewListeners,
                                  AlertPrompt& alertPrompts, juce::StringArray builtInSpices)
    : app (appListeners), views (viewListeners), prompts (alertPrompts), verifier (appListeners, std::move (builtInSpices))
{
}

void RecipeSelection::showRecipe (const juce::String& recipePath, TNLookAndFeel* lookAndFeel)
{
    // The palette of the recipe shown before stays in place here, as only a verified recipe sets
    // one.
    if (recipePath.isEmpty())
    {
        views.call ([] (InterfaceUserListener& view) { view.setRecipeInfo ({}, "no recipe selected", {}, {}); });
        views.call ([] (InterfaceUserListener& view) { view.setRecipeFunctions ({}); });
        views.call ([] (InterfaceUserListener& view) { view.setRecipeAsset ({}); });
        views.call ([] (InterfaceUserListener& view) { view.closeCookbook(); });
        views.call ([] (InterfaceUserListener& view) { view.removeAllFileProperties(); });
        return;
    }

    bool spiceUnknown = false;
    juce::String recipeId;
    juce::var header;

    // A path that is no absolute path names no file; it reads as an empty text.
    const auto message = juce::File::isAbsolutePath (recipePath)
                             ? verifier.verifyRecipeFile (juce::File (recipePath), spiceUnknown, recipeId, header, false, false)
                             : verifier.verifyRecipe ({}, spiceUnknown, recipeId, header, false, false);

    if (message.isEmpty())
    {
        applyRecipePalette (views, header, lookAndFeel);

        // A key missing from the header reads as an empty text. All the fields are handed on
        // regardless, so nothing of the previous recipe stays beside the new one.
        const auto chef = header["chef"].toString();
        const auto title = header["title"].toString();
        const auto description = header["description"].toString();
        const auto instructions = header["instructions"].toString();
        const auto functions = header["functions"].toString();
        const auto asset = header["asset"].toString();

        views.call ([&] (InterfaceUserListener& view) { view.setRecipeInfo (chef, title, description, instructions); });
        views.call ([&] (InterfaceUserListener& view) { view.setRecipeFunctions (functions); });
        views.call ([&] (InterfaceUserListener& view) { view.setRecipeAsset (asset); });
        views.call ([] (InterfaceUserListener& view) { view.closeCookbook(); });
    }
    else
    {
        // The cookbook is not closed on this path. An unknown spice is reported like any other
        // failure, since spiceUnknown is not looked at here.
        prompts.showMessage (AlertPrompt::Icon::warning, "korvantix.app", message);
        app.call ([&] (AppListener& listener) { listener.addLogLine ("set recipe error: " + message); });
    }

    // Per-file properties in the item tree belong to the recipe that set them.
    views.call ([] (InterfaceUserListener& view) { view.removeAllFileProperties(); });
}
