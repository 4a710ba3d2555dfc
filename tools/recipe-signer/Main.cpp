// korvantix-recipe-signer --key <private-key.pem> <recipe> [<signed-recipe>]
//
// Signs a recipe whose header has an empty "flavour" and writes it to
// <signed-recipe>, or back over <recipe> when none is given. The output is
// replaced only once the signed text has passed the program's own verifier.

#include "RecipeSigner.h"

#include "recipes/RecipeSignature.h"

#include "platform/FileOperations.h"

#include <iostream>

namespace
{
    constexpr const char* usage = "usage: korvantix-recipe-signer --key <private-key.pem> <recipe> [<signed-recipe>]";

    int fail (const juce::String& message)
    {
        std::cerr << "korvantix-recipe-signer: " << message << std::endl;
        return 1;
    }

    juce::File argumentFile (const char* argument)
    {
        return FileOperations::pathFrom (juce::File::getCurrentWorkingDirectory(), juce::String::fromUTF8 (argument));
    }
}

int main (int argc, char* argv[])
{
    if (! ((argc == 4 || argc == 5) && juce::String (argv[1]) == "--key"))
    {
        std::cerr << usage << std::endl;
        return 2;
    }

    const auto keyFile = argumentFile (argv[2]);
    const auto recipeFile = argumentFile (argv[3]);
    const auto outputFile = argc == 5 ? argumentFile (argv[4]) : recipeFile;

    juce::String error;
    const auto key = RecipeSigningKey::loadPem (keyFile, error);

    if (key == nullptr)
        return fail (error);

    juce::MemoryBlock bytes;

    if (! recipeFile.loadFileAsData (bytes))
        return fail ("cannot read " + recipeFile.getFullPathName());

    // Recipes are UTF-8; a byte-order mark is kept as it is (the program's
    // whole-file reader drops it before hashing, as this does).
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto hasMark = bytes.getSize() >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data);
    const auto* text = hasMark ? data + 3 : data;
    const auto textSize = (int) bytes.getSize() - (hasMark ? 3 : 0);

    if (juce::CharPointer_UTF8::isValidString (text, textSize) == false
         || std::find (text, text + textSize, '\0') != text + textSize)
        return fail (recipeFile.getFullPathName() + " is not UTF-8 text");

    const auto recipeText = juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + textSize));
    juce::String signedText;
    error = signRecipe (recipeText, *key, signedText);

    if (error.isNotEmpty())
        return fail (error);

    juce::MemoryBlock output;

    if (hasMark)
        output.append (data, 3);

    output.append (signedText.toRawUTF8(), signedText.getNumBytesAsUTF8());

    if (FileOperations::replaceWithData (outputFile, output.getData(), output.getSize()).failed())
        return fail ("cannot write " + outputFile.getFullPathName());

    std::cout << "signed " << outputFile.getFullPathName() << std::endl;

    if (! BuiltInSpices::contains (key->getSpice()))
        std::cout << "note: this spice is not one of the program's built-in spices" << std::endl;

    return 0;
}
