#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** An RSA private key read from a PEM file (any form OpenSSL reads, e.g.
    PKCS#8), used to sign recipes. One thread. */
class RecipeSigningKey
{
public:
    /** nullptr, with the reason in error, when the file holds no usable RSA
        private key. */
    static std::unique_ptr<RecipeSigningKey> loadPem (const juce::File& pemFile, juce::String& error);
    ~RecipeSigningKey();

    /** The public half as a spice text. */
    juce::String getSpice() const;

    /** The flavour for a 64-byte payload: base64 of the little-endian bytes of
        the payload's number raised to the private exponent modulo the modulus,
        padded to the modulus length. Empty when the private operation fails. */
    juce::String signPayload (const juce::MemoryBlock& payload) const;

private:
    struct Key;
    explicit RecipeSigningKey (std::unique_ptr<Key>);
    std::unique_ptr<Key> key;

    JUCE_DECLARE_NON_COPYABLE (RecipeSigningKey)
};

/** Signs a recipe text whose header holds an empty "flavour": checks that
    "spice" is the key's public spice, "uuid" is 32 lower-case hexadecimal
    digits and "time" is set, signs the text with the recipe ID equal to the
    "uuid", writes the flavour between the empty value's quotes (nothing else
    changes) and checks the result with the program's verifier. Returns the
    failure text, or the empty text with the result in signedText. */
juce::String signRecipe (const juce::String& recipeText, const RecipeSigningKey& key, juce::String& signedText);
