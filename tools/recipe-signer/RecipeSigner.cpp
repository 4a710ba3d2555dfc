/*
 * Signs a recipe with an RSA private key and puts the signature into its header as the flavour.
 * loadPem yields a key only when it is RSA and long enough. signRecipe then checks the header
 * against that key, signs the payload made from the unsigned text, inserts the result at the place
 * findEmptyFlavourValue found and runs RecipeVerifier over the outcome. Errors travel as text, and
 * signRecipe returns an empty one on success.
 */
#include "RecipeSigner.h"

#include "recipes/RecipeFile.h"
#include "recipes/RecipeSignature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace
{
    using BigNum = std::unique_ptr<BIGNUM, decltype (&BN_free)>;

    BigNum getParameter (const EVP_PKEY* key, const char* name)
    {
        BIGNUM* value = nullptr;
        EVP_PKEY_get_bn_param (key, name, &value);
        return { value, &BN_free };
    }

    // The lowest byte comes first and zeros fill the end up to numBytes: 258 in 3 bytes is 02 01
    // 00.
    juce::String littleEndianBase64 (const BIGNUM* value, int numBytes)
    {
        juce::HeapBlock<unsigned char> bytes ((size_t) numBytes, true);
        BN_bn2lebinpad (value, bytes.get(), numBytes);
        return juce::Base64::toBase64 (bytes.get(), (size_t) numBytes);
    }

    bool isLowerCaseHex (const juce::String& text, int length)
    {
        return text.length() == length && text.containsOnly ("0123456789abcdef");
    }

    // A number counts when it is above zero, a text when it is digits only. Other types, such as
    // the void value of a missing key, do not count.
    bool isTimeSet (const juce::var& time)
    {
        if (time.isInt() || time.isInt64() || time.isDouble())
            return (double) time > 0;

        return time.isString() && time.toString().isNotEmpty() && time.toString().containsOnly ("0123456789");
    }

    /** Where the empty "flavour" value of the header's JSON text opens: the
        index just after its first quote, or -1 with the reason in error. */
    int findEmptyFlavourValue (const juce::String& text, juce::String& error)
    {
        // The text is searched, not the parsed header, because the signature needs an exact place
        // to go in with all else unchanged. Without the closing line, jsonEnd is -1 and the loop
        // does not run, which is reported as a missing key.
        const auto jsonStart = text.indexOf ("header=");
        const auto jsonEnd = text.indexOf ("\n};");
        int found = -1, keys = 0;

        for (auto at = text.indexOf (jsonStart, "\"flavour\""); at >= 0 && at < jsonEnd;
             at = text.indexOf (at + 1, "\"flavour\""))
        {
            // The key with its quotes is nine characters long. If it opens at 20 and no spaces
            // follow, the colon is at 29, the value's quotes are at 30 and 31, and found becomes
            // 31, between the two.
            auto p = at + 9;

            while (juce::CharacterFunctions::isWhitespace (text[p]))  ++p;
            if (text[p] != ':')                                        continue;   // a value, not the key
            ++p;
            while (juce::CharacterFunctions::isWhitespace (text[p]))  ++p;

            ++keys;
            found = text.substring (p, p + 2) == "\"\"" ? p + 1 : -1;
        }

        if (keys != 1)
            error = keys == 0 ? "the header has no \"flavour\" key" : "the header has more than one \"flavour\" key";
        else if (found < 0)
            error = "the header's \"flavour\" is not written as an empty text (\"\")";

        return keys == 1 ? found : -1;
    }
}

//==============================================================================
struct RecipeSigningKey::Key
{
    std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)> pkey { nullptr, &EVP_PKEY_free };
    int modulusBytes = 0;
};

RecipeSigningKey::RecipeSigningKey (std::unique_ptr<Key> k) : key (std::move (k)) {}
// Defined here, where Key is complete; the unique_ptr needs that to delete it.
RecipeSigningKey::~RecipeSigningKey() = default;

std::unique_ptr<RecipeSigningKey> RecipeSigningKey::loadPem (const juce::File& pemFile, juce::String& error)
{
    std::unique_ptr<BIO, decltype (&BIO_free)> bio (BIO_new_file (pemFile.getFullPathName().toRawUTF8(), "r"), &BIO_free);

    if (bio == nullptr)
    {
        error = "cannot open the key file " + pemFile.getFullPathName();
        return nullptr;
    }

    auto loaded = std::make_unique<Key>();
    loaded->pkey.reset (PEM_read_bio_PrivateKey (bio.get(), nullptr, nullptr, nullptr));

    if (loaded->pkey == nullptr || EVP_PKEY_get_base_id (loaded->pkey.get()) != EVP_PKEY_RSA)
    {
        error = "the key file holds no RSA private key: " + pemFile.getFullPathName();
        return nullptr;
    }

    const auto modulus = getParameter (loaded->pkey.get(), OSSL_PKEY_PARAM_RSA_N);
    // BN_num_bytes rounds up to whole bytes: 512 bits give 64 and are refused below, 2048 bits
    // give 256.
    loaded->modulusBytes = modulus != nullptr ? BN_num_bytes (modulus.get()) : 0;

    // The 64-byte payload must be below the modulus.
    if (loaded->modulusBytes <= 64)
    {
        error = "the key is too short to sign a recipe (it needs more than 512 bits)";
        return nullptr;
    }

    return std::unique_ptr<RecipeSigningKey> (new RecipeSigningKey (std::move (loaded)));
}

juce::String RecipeSigningKey::getSpice() const
{
    // signRecipe compares the returned text exactly with the header's spice, so the byte order,
    // the lengths and the colon are all part of the format. An exponent of 65537 comes out as
    // AQAB.
    const auto exponent = getParameter (key->pkey.get(), OSSL_PKEY_PARAM_RSA_E);
    const auto modulus = getParameter (key->pkey.get(), OSSL_PKEY_PARAM_RSA_N);

    return littleEndianBase64 (exponent.get(), BN_num_bytes (exponent.get()))
         + ":" + littleEndianBase64 (modulus.get(), key->modulusBytes);
}

juce::String RecipeSigningKey::signPayload (const juce::MemoryBlock& payload) const
{
    // OpenSSL's raw private operation takes and gives big-endian blocks of the modulus length.
    const auto size = (size_t) key->modulusBytes;
    juce::HeapBlock<unsigned char> input (size, true), output (size, true);
    const auto* bytes = static_cast<const unsigned char*> (payload.getData());
    // The payload is little-endian and must be no longer than size. Reversed, it goes to the end
    // of the zero-filled block: with a 256-byte modulus, 64 bytes go in from 192 on, and the zeros
    // before them are the high bytes.
    std::reverse_copy (bytes, bytes + payload.getSize(), input.get() + size - payload.getSize());

    std::unique_ptr<EVP_PKEY_CTX, decltype (&EVP_PKEY_CTX_free)> context (EVP_PKEY_CTX_new (key->pkey.get(), nullptr),
                                                                           &EVP_PKEY_CTX_free);
    auto outputSize = size;

    // Without padding, the input must be exactly as long as the modulus and below it in value. A
    // failure gives an empty text, which signRecipe turns into an error.
    if (context == nullptr
         || EVP_PKEY_sign_init (context.get()) != 1
         || EVP_PKEY_CTX_set_rsa_padding (context.get(), RSA_NO_PADDING) != 1
         || EVP_PKEY_sign (context.get(), output.get(), &outputSize, input.get(), size) != 1
         || outputSize != size)
        return {};

    std::reverse (output.get(), output.get() + size);
    return juce::Base64::toBase64 (output.get(), size);
}

//==============================================================================
juce::String signRecipe (const juce::String& recipeText, const RecipeSigningKey& key, juce::String& signedText)
{
    const auto header = readRecipeHeader (recipeText);

    if (! header.isObject())
        return "the recipe has no readable header (\"header=\" followed by a JSON object and a line \"};\")";

    juce::String error;
    const auto insertAt = findEmptyFlavourValue (recipeText, error);

    if (insertAt < 0)
        return error;

    const auto spice = key.getSpice();

    // A signature fits only the public half of the key that made it, so a header naming another
    // spice is stopped before signing. The message gives the spice to put in.
    if (header["spice"].toString() != spice)
        return "the header's \"spice\" is not the signing key's public spice, which is:\n" + spice;

    const auto uuid = header["uuid"].toString();

    if (! isLowerCaseHex (uuid, 32))
        return "the header's \"uuid\" is not 32 lower-case hexadecimal digits";

    if (! isTimeSet (header["time"]))
        return "the header's \"time\" is not set (seconds since 1970)";

    // The verifier hashes the text with the flavour cut out again, which is
    // this text as it stands.
    const auto flavour = key.signPayload (makeFlavourPayload (recipeText, uuid));

    if (flavour.isEmpty())
        return "the private key operation failed";

    // signedText is set before the checks below, so the caller may use it only when the returned
    // text is empty.
    signedText = recipeText.substring (0, insertAt) + flavour + recipeText.substring (insertAt);

    const ListenerArray<AppListener> noStore;
    // The verifier is given just the signing key's spice; telling whether that is a built-in one
    // is left to the caller.
    const RecipeVerifier verifier (noStore, { spice });
    bool spiceUnknown = false;
    juce::String recipeId;
    juce::var signedHeader;

    const auto result = verifier.verifyRecipe (signedText, spiceUnknown, recipeId, signedHeader, false, true);

    if (result.isNotEmpty())
        return "the signed recipe does not verify: " + result;

    if (recipeId != uuid)
        return "the signed recipe carries the ID " + recipeId + " instead of its uuid";

    return {};
}
