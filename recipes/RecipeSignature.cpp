#include "recipes/RecipeSignature.h"

#include "app/Base64.h"
#include "recipes/RecipeFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace
{
    std::atomic<juce::int64> flavourBytesTransformed { 0 };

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
        least minBytes pairs, more when the value needs them. One pass over the
        bytes: a flavour may be large, and walking the text again for every
        byte made a padded one hang. */
    juce::String toLittleEndianHex (const juce::BigInteger& value, size_t minBytes)
    {
        const auto block = value.toMemoryBlock();
        const auto* bytes = static_cast<const uint8_t*> (block.getData());
        const auto valueBytes = value.isZero() ? (size_t) 0 : (size_t) value.getHighestBit() / 8 + 1;
        const auto numBytes = std::max ({ minBytes, valueBytes, (size_t) 1 });

        static constexpr char digits[] = "0123456789abcdef";
        std::string hex (numBytes * 2, '0');

        for (size_t i = 0; i < valueBytes && i < block.getSize(); ++i)
        {
            hex[2 * i]     = digits[bytes[i] >> 4];
            hex[2 * i + 1] = digits[bytes[i] & 0x0f];
        }

        return juce::String (hex.data(), hex.size());
    }

    /** How many bytes the modulus takes; a flavour made with the key has
        exactly as many. */
    size_t getKeyBytes (const SpiceKey& key)
    {
        return key.modulus.isZero() ? 0 : (size_t) key.modulus.getHighestBit() / 8 + 1;
    }

    bool containsOnlyZeros (const juce::String& hex)
    {
        for (auto c : hex)
            if (c != '0')
                return false;

        return true;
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

    const auto bytes = base64Decode (flavour.toStdString());

    // Checked before any arithmetic: a flavour padded with megabytes of zero
    // bytes is still a small number, and would otherwise be expanded to hex
    // text of its padded length.
    if (bytes.size() != getKeyBytes (key))
        return std::nullopt;

    flavourBytesTransformed += (juce::int64) bytes.size();
    juce::BigInteger value;
    value.loadFromMemoryBlock (juce::MemoryBlock (bytes.data(), bytes.size()));

    // Several blocks would each be transformed and joined again, and the low
    // bytes of such a join can be made to match a payload without the key.
    if (value.compare (key.modulus) >= 0)
        return std::nullopt;

    if (value.isZero() || key.exponent.isZero())
        value.clear();
    else
        value.exponentModulo (key.exponent, key.modulus);

    return toLittleEndianHex (value, bytes.size());
}

juce::int64 getFlavourBytesTransformed() noexcept
{
    return flavourBytesTransformed.load();
}

juce::String hexToText (const juce::String& hex)
{
    if (hex.length() % 2 != 0)
        return {};

    std::u32string codes;
    codes.reserve ((size_t) hex.length() / 2);

    for (auto p = hex.getCharPointer(); ! p.isEmpty();)
    {
        const auto high = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());
        const auto low  = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());
        const auto code = (char32_t) ((std::max (high, 0) << 4) | std::max (low, 0));

        if (code != 0)
            codes += code;
    }

    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (codes.c_str())));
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
    juce::String text;

    if (headerOnly)
    {
        text = readRecipeHeaderFromFile (recipeFile);
    }
    else if (juce::String problem; recipeFile.existsAsFile())
    {
        const auto whole = readRecipeFile (recipeFile, problem);

        if (! whole.has_value())
        {
            spiceUnknown = false;
            header = juce::var();
            return problem;
        }

        text = *whole;
    }

    const auto message = verifyRecipe (text, spiceUnknown, recipeId, header, headerOnly, builtInOnly);

    if (message.isEmpty() || spiceUnknown)
        return message;

    // No more than the check itself read: a large file without a header end
    // is not read whole on every rebuild of the cookbook.
    const auto fault = findRecipeFileFault (recipeFile, headerOnly ? getMostHeaderBytesRead() : maxRecipeFileBytes);
    return fault.isNotEmpty() ? fault : message;
}

juce::String RecipeVerifier::findRecipeFileFault (const juce::File& recipeFile, juce::int64 largestLookedAt)
{
    // Looked at only after a failed check, so a sound recipe is read once.
    // The text readers stop at a zero byte, which is why the bytes are
    // looked at here: the text alone would only show a missing flavour.
    juce::FileInputStream in (recipeFile);

    if (! in.openedOk())
        return recipeFile.exists() ? unreadableFile : juce::String();

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, largestLookedAt);

    if (in.getStatus().failed())
        return unreadableFile;

    if (bytes.isEmpty())
        return emptyFile;

    if (std::memchr (bytes.getData(), 0, bytes.getSize()) != nullptr)
        return zeroByte;

    const auto text = bytes.toString();

    if (! text.contains ("header="))
        return {};

    if (! text.contains ("\n};"))
        return cutHeader;

    return readRecipeHeader (text).isObject() ? juce::String() : juce::String (unreadableHeader);
}
