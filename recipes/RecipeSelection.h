#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "app/UserPrompts.h"
#include "recipes/RecipeSignature.h"
#include "ui/InterfaceUserListener.h"

#include <array>

class TNLookAndFeel;

/** One named palette: five colours as six hexadecimal digits each, joined by ",". */
struct RecipePalette
{
    const char* name;
    const char* colours;
};

/** The palettes a recipe names by its header's "palette". The first is the
    default, for a header without a name or with one that matches none. */
inline constexpr std::array<RecipePalette, 9> RecipePalettes
{{
    { "Clean Slate",     "5e5e5e,777777,5E71E8,eeeeee,ffffff" },
    { "Razzmic Berry",   "271e25,7a4e75,b090ac,ccc2ca,eae4e9" },
    { "Caramel Smoke",   "110904,36281d,605147,d5bfaf,fff1e6" },
    { "Rose Water",      "1b0f10,624042,b37c80,d8b3b5,fde2e4" },
    { "Velvet Cake",     "180d11,563943,8b556a,caa5b3,fad2e1" },
    { "Mint Cream",      "101e1a,204e40,427667,9cbfb4,e2ece9" },
    { "Leafy Powder",    "0a1113,1a393d,396167,809da2,bee1e6" },
    { "Olive Bronze",    "1e1b0f,3e371a,6e643c,9b957b,f0efeb" },
    { "Blueberry Slate", "161b29,202840,495885,929cb3,dfe7fd" }
}};

/** The index of the palette a header's "palette" names, letter for letter; 0 when none matches. */
int findRecipePalette (const juce::var& header);

/** Gives the look and feel the palette the header names (when there is a
    TNLookAndFeel; nullptr asks for the default one) and tells every main view
    to recolour itself. Message thread only. */
void applyRecipePalette (const ListenerArray<InterfaceUserListener>& views, const juce::var& header,
                         TNLookAndFeel* lookAndFeel = nullptr);

//==============================================================================
/** Shows a recipe as the current one: verifies it, fills the main views with
    its texts, entry-function buttons and cover, colours the window with its
    palette and closes the cookbook; a recipe that fails verification gets a
    warning box and a log line, and the previous texts stay. The empty path
    shows "no recipe selected". Remembering the path is the caller's.

    The listener lists are read only. Message thread only: the warning box is
    modal.
*/
class RecipeSelection
{
public:
    RecipeSelection (const ListenerArray<AppListener>& app, const ListenerArray<InterfaceUserListener>& views,
                     AlertPrompt& prompts, juce::StringArray builtInSpices = BuiltInSpices::getList());

    void showRecipe (const juce::String& recipePath, TNLookAndFeel* lookAndFeel = nullptr);

private:
    const ListenerArray<AppListener>& app;
    const ListenerArray<InterfaceUserListener>& views;
    AlertPrompt& prompts;
    RecipeVerifier verifier;

    JUCE_DECLARE_NON_COPYABLE (RecipeSelection)
};
