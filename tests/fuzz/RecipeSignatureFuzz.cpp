// The signature check on any recipe text, against test keys made when the
// target starts (never the publisher's). Placeholders in the input let the
// fuzzer reach the parts behind the spice test:
//   "@SPICE@"    becomes the spice of the key the verifier trusts as built in;
//   "@FLAVOUR@"  becomes a valid flavour for the text (the placeholder cut
//                out) and the header's "uuid" as recipe ID; such a recipe must
//                then verify whenever its header carries that flavour, a chef,
//                the trusted spice and a 32-character ASCII uuid.

#include "support/FuzzSupport.h"

#include "TestSigning.h"
#include "recipes/RecipeFile.h"
#include "recipes/RecipeSignature.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    using namespace recipes_testing;

    // Small keys keep an execution fast; 640 bits still hold the 64-byte payload.
    const TestKey& trustedKey()
    {
        static const TestKey key (640);
        return key;
    }

    bool replaceFirst (std::string& text, const std::string& what, const std::string& with)
    {
        const auto at = text.find (what);

        if (at == std::string::npos)
            return false;

        text.replace (at, what.size(), with);
        return true;
    }

    bool isPlainUtf8 (const std::string& bytes)
    {
        return bytes.find ('\0') == std::string::npos
            && bytes.rfind ("\xef\xbb\xbf", 0) != 0
            && juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size());
    }

    bool isAsciiId (const juce::String& id)
    {
        if (id.length() != 32)
            return false;

        for (auto c : id)
            if (c == 0 || c > 127)
                return false;

        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzing::initialise();

    static const auto spice = trustedKey().getSpice();
    static const ListenerArray<AppListener> noStores;
    static const RecipeVerifier verifier (noStores, juce::StringArray (juce::String (spice)));

    std::string text (reinterpret_cast<const char*> (data), size);
    replaceFirst (text, "@SPICE@", spice);

    std::string flavour;
    const auto flavourAt = text.find ("@FLAVOUR@");

    if (flavourAt != std::string::npos && isPlainUtf8 (text))
    {
        auto unsignedText = text;
        unsignedText.erase (flavourAt, 9);
        const auto uuid = readRecipeHeader (fromUtf8 (unsignedText))["uuid"].toString();

        if (isAsciiId (uuid))
        {
            flavour = trustedKey().signValue (makePayload (unsignedText, uuid.toStdString()));
            text.replace (flavourAt, 9, flavour);
        }
    }

    const auto recipeText = fuzzing::toText (reinterpret_cast<const uint8_t*> (text.data()), text.size());

    for (const bool skipSignature : { false, true })
    {
        bool spiceUnknown = false;
        juce::String recipeId;
        juce::var header;
        const auto failure = verifier.verifyRecipe (recipeText, spiceUnknown, recipeId, header, skipSignature, true);

        if (skipSignature || flavour.empty())
            continue;

        const auto parsed = readRecipeHeader (recipeText);

        if (parsed["flavour"].toString() == juce::String (flavour)
             && parsed["chef"].toString().isNotEmpty()
             && parsed["spice"].toString() == juce::String (spice)
             && failure.isNotEmpty())
        {
            std::fprintf (stderr, "a validly signed recipe was refused: %s\n", failure.toRawUTF8());
            std::abort();
        }
    }

    return 0;
}
