#include "recipes/RecipeSignature.h"

#include "app/Base64.h"
#include "recipes/RecipeFile.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    constexpr int digestBytes = 32;
    constexpr int recipeIdLength = 32;
    constexpr int payloadBytes = digestBytes + recipeIdLength;

    juce::BigInteger decodeLittleEndian (const juce::String& base64Text, size_t& numBytes)
    {
        const auto bytes = base64Decode (base64Text.toStdString());
        numBytes = bytes.size();

        juce::BigInteger value;
        value.loadFromMemoryBlock (juce::MemoryBlock (bytes.data(), bytes.size()));
        return value;
    }

    bool isSevenBitAscii (const juce::String& text)
    {
        for (auto c : text)
            if (c > 127)
                return false;

        return true;
    }

    /** The bytes of value, least significant first, as hex digit pairs: at
        least minBytes pairs, more when the value needs them. */
    juce::String toLittleEndianHex (const juce::BigInteger& value, size_t minBytes)
    {
        auto bigEndian = value.toString (16, (int) minBytes * 2);

        if (bigEndian.length() % 2 != 0)
            bigEndian = "0" + bigEndian;

        juce::String result;
        result.preallocateBytes ((size_t) bigEndian.length() + 1);

        for (int pair = bigEndian.length() - 2; pair >= 0; pair -= 2)
            result += bigEndian.substring (pair, pair + 2);

        return result;
    }

    bool containsOnlyZeros (const juce::String& hex)
    {
        return hex.removeCharacters ("0").isEmpty();
    }
}

//==============================================================================
namespace BuiltInSpices
{
    juce::String getText()                      { return KORVANTIX_BUILTIN_SPICES; }
    juce::StringArray getList()                 { return juce::StringArray::fromTokens (getText(), ",", {}); }
    bool contains (const juce::String& spice)   { return getList().contains (spice, false); }
}

SpiceKey parseSpiceKey (const juce::String& spice)
{
    const auto colon = spice.indexOfChar (':');
    const auto exponentText = colon < 0 ? spice : spice.substring (0, colon);
    const auto modulusText = colon < 0 ? juce::String() : spice.substring (colon + 1);

    size_t unused = 0;
    return { decodeLittleEndian (exponentText, unused), decodeLittleEndian (modulusText, unused) };
}

std::optional<juce::String> applySpiceToFlavour (const juce::String& flavour, const SpiceKey& key)
{
    if (! isSevenBitAscii (flavour))
        return juce::String();

    size_t numBytes = 0;
    auto value = decodeLittleEndian (flavour, numBytes);

    // Several blocks would each be transformed and joined again, and the low
    // bytes of such a join can be made to match a payload without the key.
    if (value.compare (key.modulus) >= 0)
        return std::nullopt;

    if (value.isZero() || key.exponent.isZero())
        value.clear();
    else
        value.exponentModulo (key.exponent, key.modulus);

    return toLittleEndianHex (value, numBytes);
}

juce::String hexToText (const juce::String& hex)
{
    if (hex.length() % 2 != 0)
        return {};

    juce::String text;

    for (int i = 0; i < hex.length(); i += 2)
        if (const auto code = hex.substring (i, i + 2).getHexValue32() & 0xff; code != 0)
            text += juce::String::charToString ((juce::juce_wchar) code);

    return text;
}

juce::String getRecipeDigest (const juce::String& textWithoutFlavour)
{
    return juce::SHA256 (textWithoutFlavour.toUTF8()).toHexString();
}

juce::MemoryBlock makeFlavourPayload (const juce::String& textWithoutFlavour, const juce::String& recipeId)
{
    jassert (recipeId.length() == recipeIdLength);

    auto payload = juce::SHA256 (textWithoutFlavour.toUTF8()).getRawData();

    for (auto c : recipeId)
    {
        const auto byte = (uint8_t) (c & 0xff);
        payload.append (&byte, 1);
    }

    payload.setSize (payloadBytes, true);
    return payload;
}

//==============================================================================
RecipeVerifier::RecipeVerifier (const ListenerArray<AppListener>& listeners, juce::StringArray spices)
    : storeListeners (listeners), builtInSpices (std::move (spices))
{
}

juce::StringArray RecipeVerifier::getKnownSpices (bool builtInOnly) const
{
    auto spices = builtInSpices;

    if (builtInOnly)
        return spices;

    juce::NamedValueSet entries;

    storeListeners.call ([&entries] (AppListener& listener)
    {
        juce::NamedValueSet answer;
        listener.getStoreEntries ("spices", answer);

        for (const auto& entry : answer)
            entries.set (entry.name, entry.value);
    });

    for (const auto& entry : entries)
        if (entry.name.toString().endsWith ("-pub"))
            spices.add (entry.value.toString());

    return spices;
}

juce::String RecipeVerifier::verifyRecipe (const juce::String& recipeText, bool& spiceUnknown, juce::String& recipeId,
                                           juce::var& header, bool skipSignature, bool builtInOnly) const
{
    spiceUnknown = false;
    const auto parsed = readRecipeHeader (recipeText);

    header = header.isObject() ? parsed : copyRecipeHeaderKeys (parsed);

    const auto flavour = parsed["flavour"].toString();
    const auto spice = parsed["spice"].toString();

    if (flavour.isEmpty())                  return noFlavour;
    if (parsed["chef"].toString().isEmpty()) return noChef;
    if (spice.isEmpty())                    return noSpice;

    if (! getKnownSpices (builtInOnly).contains (spice, false))
    {
        spiceUnknown = true;
        return unknownSpice;
    }

    if (skipSignature)
    {
        recipeId = parsed["uuid"].toString();
        return {};
    }

    const auto key = parseSpiceKey (spice);

    if (! key.isValid())
        return badSpice;

    const auto transformed = applySpiceToFlavour (flavour, key);

    if (! transformed.has_value())
        return mismatch;

    const auto& payloadHex = *transformed;
    recipeId = hexToText (payloadHex.substring (digestBytes * 2, payloadBytes * 2));

    if (recipeId.length() != recipeIdLength)
        return noRecipeId;

    const auto flavourAt = recipeText.indexOf (flavour);

    if (flavourAt < 0)
        return mismatch;   // written with escapes, so the signed text cannot be cut out

    const auto stripped = recipeText.substring (0, flavourAt) + recipeText.substring (flavourAt + flavour.length());

    if (payloadHex.substring (0, digestBytes * 2) != getRecipeDigest (stripped)
         || ! containsOnlyZeros (payloadHex.substring (payloadBytes * 2)))
        return mismatch;

    return {};
}

juce::String RecipeVerifier::verifyRecipeFile (const juce::File& recipeFile, bool& spiceUnknown, juce::String& recipeId,
                                               juce::var& header, bool headerOnly, bool builtInOnly) const
{
    const auto text = headerOnly ? readRecipeHeaderFromFile (recipeFile) : recipeFile.loadFileAsString();
    return verifyRecipe (text, spiceUnknown, recipeId, header, headerOnly, builtInOnly);
}
