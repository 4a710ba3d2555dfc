#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/*  Signing for the recipe tests, built on OpenSSL alone so that it checks the
    program's verifier instead of repeating it: digest, payload, RSA and
    base64 all come from libcrypto here. Keys are made at run time and are
    never keys the program trusts. Byte strings are std::string.
*/
namespace recipes_testing
{
    /** An RSA key pair with exponent 65537. */
    class TestKey
    {
    public:
        explicit TestKey (int bits);
        ~TestKey();

        /** The public key as a spice text (little-endian exponent ":" modulus, base64). */
        std::string getSpice() const;
        /** Writes the private key as PKCS#8 PEM, as the signing tool reads it. */
        void writePem (const juce::File& file) const;

        /** Base64 of the little-endian bytes of value^d mod n, padded to the
            modulus length; value is given as little-endian bytes. */
        std::string signValue (const std::string& littleEndianValue) const;

        /** A flavour of two modulus-sized blocks (a value above the modulus)
            whose blockwise transform as juce::RSAKey::applyToValue does it has
            the payload as its low 64 bytes: what a verifier that transforms
            block by block and looks at the low bytes only would accept. */
        std::string multiBlockFlavour (const std::string& payload) const;

    private:
        struct Numbers;
        std::unique_ptr<Numbers> numbers;

        JUCE_DECLARE_NON_COPYABLE (TestKey)
    };

    /** Made once per test binary, since key generation is the slow part: a
        2048-bit key that tests inject as the built-in one and a 1024-bit key
        for user-trusted spices, so both lengths go through the same checks. */
    struct TestKeys
    {
        TestKey builtIn { 2048 };
        TestKey user { 1024 };
    };

    const TestKeys& getTestKeys();

    std::string toBase64 (const std::string& bytes);

    /** The 64 payload bytes: the SHA-256 digest of the UTF-8 text (flavour cut
        out), then the 32 ID bytes. */
    std::string makePayload (const std::string& utf8Text, const std::string& recipeId);

    /** A small recipe; an unset field leaves its header line out. The title
        and the script hold non-ASCII text so that the digest must be taken
        over UTF-8. */
    struct TestRecipe
    {
        std::optional<std::string> chef { "tester" };
        std::optional<std::string> spice;
        std::optional<std::string> flavour { "" };
        std::optional<std::string> time { "1700000000" };
        std::string uuid = "0123456789abcdef0123456789abcdef";
        std::string lineEnd = "\n";

        std::string text() const;
        /** The payload for this recipe as it would be signed (flavour empty). */
        std::string payload() const;
        /** The text with the flavour signed by key. */
        std::string signedText (const TestKey& key) const;
    };

    /** text with the first occurrence of what replaced; throws when there is none. */
    std::string replaced (std::string text, const std::string& what, const std::string& with);

    inline juce::String fromUtf8 (const std::string& bytes)
    {
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }
}
