#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "recipes/RecipeFile.h"

#include <juce_core/juce_core.h>

#include <optional>

/*  A recipe names its publisher ("chef"), carries the publisher's public key
    ("spice") and a signature over its own text ("flavour").

    Spice text: base64 of the exponent's bytes, ":", base64 of the modulus's
    bytes, both little-endian (first byte least significant).

    Flavour: base64 of the little-endian bytes of one number below the
    modulus. Raised to the exponent modulo the modulus it gives the 64-byte
    payload and nothing above it: the SHA-256 digest of the recipe text's
    UTF-8 bytes with the flavour value cut out, then the 32 characters of the
    recipe ID, one byte each. The flavour value is cut out where it first
    occurs in the text, so it must stand there literally.
*/

/** The publisher keys built into the program: the build setting
    KORVANTIX_BUILTIN_SPICES, spices joined by ",". Pure; any thread. */
namespace BuiltInSpices
{
    juce::String getText();
    juce::StringArray getList();
    /** True when the spice is one of the built-in keys, letter for letter. */
    bool contains (const juce::String& spice);
}

/** A parsed spice. Both parts zero means the spice was no key at all. */
struct SpiceKey
{
    juce::BigInteger exponent, modulus;

    bool isValid() const noexcept       { return ! (exponent.isZero() && modulus.isZero()); }
};

/** Exponent before the first ":" (the whole text without one), modulus after
    it (none without one); text that is not base64 ends a part early. */
SpiceKey parseSpiceKey (const juce::String& spice);

/** The public-key transform of a flavour, as the hexadecimal text of its
    little-endian bytes (two lower-case digits a byte, at least two per byte of
    the decoded flavour). The empty text when the flavour holds a character
    outside 7-bit ASCII; zero when it decodes to zero or a key part is zero.
    No value when the flavour does not decode to exactly as many bytes as the
    modulus takes (checked before any arithmetic) or its number is not below
    the modulus: a flavour is one block, never several. */
std::optional<juce::String> applySpiceToFlavour (const juce::String& flavour, const SpiceKey& key);

/** The bytes of flavour that applySpiceToFlavour has taken into the key's
    arithmetic so far, over all threads: a refused flavour adds none, so that
    a caller can see the length was checked first. */
juce::int64 getFlavourBytesTransformed() noexcept;

/** Each pair of hexadecimal digits as one character (its low eight bits, a
    Latin-1 code); a zero pair adds nothing; an odd-length text gives the empty
    text. */
juce::String hexToText (const juce::String& hex);

/** The SHA-256 digest of the UTF-8 bytes of a recipe text from which the
    flavour value has been cut out, as 64 lower-case hexadecimal digits. */
juce::String getRecipeDigest (const juce::String& textWithoutFlavour);

/** The 64 bytes a flavour must carry: the raw digest of the text (flavour cut
    out), then the recipe ID's 32 characters, one byte each. */
juce::MemoryBlock makeFlavourPayload (const juce::String& textWithoutFlavour, const juce::String& recipeId);

//==============================================================================
/** Checks that a recipe's spice is trusted and that its flavour matches its
    text. A check returns the failure text, or the empty text for a valid
    recipe, and always hands back the header.

    Trusted spices are the built-in ones (BuiltInSpices unless a test injects
    others) and, unless a check asks for built-in keys only, the values of the
    "spices" store entries named "<chef>-pub", read at every check through the
    caller's listener list. That list is only read, on the calling thread (the
    message thread in the program); the verifier keeps no state between checks.
*/
class RecipeVerifier
{
public:
    static constexpr const char* noFlavour    = "recipe has no flavour ! :(";
    static constexpr const char* noChef       = "recipe has no chef name ! :(";
    static constexpr const char* noSpice      = "recipe has no spice ! :(";
    static constexpr const char* unknownSpice = "recipe spice is not known !";
    static constexpr const char* badSpice     = "recipe spice is no good ! pubkey name mismatch?";
    static constexpr const char* noRecipeId   = "recipe ID not found! re-add the chef spice by saving the recipe.";
    static constexpr const char* mismatch     = "recipe spice does not match content !";

    // What is wrong with a recipe file that fails for a reason of its own,
    // named instead of the missing flavour or spice it leads to.
    static constexpr const char* unreadableFile   = "recipe file cannot be read ! :(";
    static constexpr const char* emptyFile        = "recipe file is empty ! :(";
    static constexpr const char* zeroByte         = "recipe file holds a zero byte: not a recipe text ! :(";
    static constexpr const char* cutHeader        = "recipe header is cut off: no line starting with \"};\" closes it ! :(";
    static constexpr const char* unreadableHeader = "recipe header is no JSON object that can be read (broken, too large or nested too deeply) ! :(";

    /** The listener list must outlive the verifier; an empty list knows the
        built-in keys only. */
    explicit RecipeVerifier (const ListenerArray<AppListener>& storeListeners,
                             juce::StringArray builtInSpices = BuiltInSpices::getList());

    /** Verifies a recipe text.

        header: when it holds no object it receives a new object of the 20
        RecipeHeaderKeys; when it already holds one it is replaced by the whole
        parsed header (every key; void when the text has no readable header).
        Either way before any test, so a caller sees the header also when the
        check fails.

        spiceUnknown: true exactly when the spice is not trusted.
        recipeId: the ID carried in the flavour, or the header's "uuid" with
        skipSignature; left alone when the check ends before either is known.
        skipSignature: only the spice is checked (for header-only texts).
        builtInOnly: user-trusted spices do not count. */
    juce::String verifyRecipe (const juce::String& recipeText, bool& spiceUnknown, juce::String& recipeId,
                               juce::var& header, bool skipSignature, bool builtInOnly) const;

    /** Verifies a recipe file: with headerOnly only its beginning is read
        (readRecipeHeaderFromFile) and only the spice is checked; otherwise the
        whole file is loaded and the signature tested. When the check fails and
        the file itself is at fault (unreadable, empty, holding a zero byte, a
        header cut off or unreadable) that fault is the text returned. A file
        larger than maxRecipeFileBytes, or one that is no regular file, is
        refused before it is read. */
    juce::String verifyRecipeFile (const juce::File& recipeFile, bool& spiceUnknown, juce::String& recipeId,
                                   juce::var& header, bool headerOnly, bool builtInOnly) const;

    /** What is wrong with the file itself, or the empty text when nothing
        is (as far as its first largestLookedAt bytes show). */
    static juce::String findRecipeFileFault (const juce::File& recipeFile, juce::int64 largestLookedAt = maxRecipeFileBytes);

    /** The built-in spices, then (unless builtInOnly) the user-trusted ones. */
    juce::StringArray getKnownSpices (bool builtInOnly) const;

private:
    const ListenerArray<AppListener>& storeListeners;
    const juce::StringArray builtInSpices;

    JUCE_DECLARE_NON_COPYABLE (RecipeVerifier)
};
