#pragma once

#include <juce_core/juce_core.h>

/*  A default recipe is assembled from its own source and the shared helper
    files it includes, so that each helper is written once.

    The source of "<name>.recipe" is "source/<name>.js" in the recipes folder:
    the recipe's header (with an empty "flavour") and its own code. A line
    that reads

        //@include shared/<file>.js

    stands for the lines of that file, which is named relative to the recipes
    folder and includes nothing itself. Sources and helpers are UTF-8 without
    a byte-order mark, with LF or CR LF line ends; the assembled text has CR LF
    after every line, as the signed recipe files do.

    Pure functions of their arguments apart from reading files; any thread.
*/
namespace RecipeAssembly
{
    inline constexpr const char* includeDirective = "//@include ";

    struct Result
    {
        juce::String text;      // the assembled recipe, its flavour empty
        juce::String error;     // what kept it from being assembled
    };

    /** Assembles the recipe whose own source is sourceFile; included names are
        taken relative to recipesFolder. */
    Result assemble (const juce::File& sourceFile, const juce::File& recipesFolder);

    /** The recipe text with its header's flavour value cut out, as the
        signature is made over it: a signed recipe and its assembly compare
        equal through this. The text as it is when its header has no flavour. */
    juce::String withoutFlavour (const juce::String& recipeText);

    /** The number (from 1) of the first line in which the texts differ, 0
        when they are equal. */
    int firstDifferingLine (const juce::String& a, const juce::String& b);

    /** Reads a file as UTF-8 text; false, with the reason in error, when it
        cannot be read, carries a byte-order mark or a zero byte, or is no UTF-8. */
    bool readText (const juce::File& file, juce::String& text, juce::String& error);
}
