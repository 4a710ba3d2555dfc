/*
 * Makes RSA keys, recipe texts and flavours for the recipe tests with OpenSSL. A recipe is written
 * out with an empty flavour, its digest and ID form the payload, the private exponent turns that
 * into a signature, and the base64 of the signature goes back into the text. Numbers cross between
 * strings and BIGNUMs as little-endian bytes throughout, so the first byte of a string is the
 * lowest. The helpers that convert numbers, generate keys or write files throw on failure, which
 * stops a test before it works with a broken fixture.
 */
#include "TestSigning.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace recipes_testing
{
    namespace
    {
        using BigNum = std::unique_ptr<BIGNUM, decltype (&BN_free)>;

        BigNum fromLittleEndian (const std::string& bytes)
        {
            return { BN_lebin2bn (reinterpret_cast<const unsigned char*> (bytes.data()), (int) bytes.size(), nullptr),
                     &BN_free };
        }

        // The result has exactly numBytes bytes, with zeros filled in at the end, the high side.
        // The value 65537 in 3 bytes is 01 00 01. A value that needs more bytes makes OpenSSL
        // return -1, and the function throws instead of cutting it off.
        std::string toLittleEndian (const BIGNUM* value, int numBytes)
        {
            std::string bytes ((size_t) numBytes, '\0');

            if (BN_bn2lebinpad (value, reinterpret_cast<unsigned char*> (bytes.data()), numBytes) != numBytes)
                throw std::runtime_error ("value does not fit");

            return bytes;
        }

        BigNum getParameter (const EVP_PKEY* key, const char* name)
        {
            // Starting from null makes OpenSSL allocate the number. The caller then owns it, hence
            // the BigNum with BN_free on return.
            BIGNUM* value = nullptr;

            if (EVP_PKEY_get_bn_param (key, name, &value) != 1)
                throw std::runtime_error ("no RSA parameter");

            return { value, &BN_free };
        }
    }

    // Defined here so that the header needs no OpenSSL types. The key pair stays whole for the PEM
    // output, while n, e and d are separate copies for the plain arithmetic.
    struct TestKey::Numbers
    {
        std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)> key { nullptr, &EVP_PKEY_free };
        BigNum n { nullptr, &BN_free }, e { nullptr, &BN_free }, d { nullptr, &BN_free };
        int modulusBytes = 0;
    };

    TestKey::TestKey (int bits) : numbers (std::make_unique<Numbers>())
    {
        numbers->key.reset (EVP_RSA_gen ((unsigned int) bits));

        if (numbers->key == nullptr)
            throw std::runtime_error ("RSA key generation failed");

        numbers->n = getParameter (numbers->key.get(), OSSL_PKEY_PARAM_RSA_N);
        numbers->e = getParameter (numbers->key.get(), OSSL_PKEY_PARAM_RSA_E);
        numbers->d = getParameter (numbers->key.get(), OSSL_PKEY_PARAM_RSA_D);
        // 128 bytes for a 1024-bit key and 256 for a 2048-bit one. Signatures are padded to this
        // length.
        numbers->modulusBytes = BN_num_bytes (numbers->n.get());
    }

    // Defaulted here and not in the header, because unique_ptr can only delete Numbers where the
    // type is complete.
    TestKey::~TestKey() = default;

    std::string TestKey::getSpice() const
    {
        // The exponent takes only the bytes it needs: 65537 is 01 00 01, which gives "AQAB" before
        // the colon.
        return toBase64 (toLittleEndian (numbers->e.get(), BN_num_bytes (numbers->e.get())))
             + ":" + toBase64 (toLittleEndian (numbers->n.get(), numbers->modulusBytes));
    }

    void TestKey::writePem (const juce::File& file) const
    {
        std::unique_ptr<BIO, decltype (&BIO_free)> bio (BIO_new (BIO_s_mem()), &BIO_free);
        PEM_write_bio_PrivateKey (bio.get(), numbers->key.get(), nullptr, nullptr, 0, nullptr, nullptr);

        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, so the data must be written out before bio
        // goes out of scope.
        const auto size = BIO_get_mem_data (bio.get(), &data);

        if (! file.replaceWithData (data, (size_t) size))
            throw std::runtime_error ("cannot write the PEM file");
    }

    std::string TestKey::signValue (const std::string& littleEndianValue) const
    {
        const auto value = fromLittleEndian (littleEndianValue);
        BigNum signature (BN_new(), &BN_free);
        std::unique_ptr<BN_CTX, decltype (&BN_CTX_free)> context (BN_CTX_new(), &BN_CTX_free);
        // Bare modular exponentiation without any signature padding scheme. The 64-byte payload is
        // at most 512 bits long and so stays below both test moduli.
        BN_mod_exp (signature.get(), value.get(), numbers->d.get(), numbers->n.get(), context.get());
        return toBase64 (toLittleEndian (signature.get(), numbers->modulusBytes));
    }

    std::string TestKey::multiBlockFlavour (const std::string& payload) const
    {
        // juce::RSAKey::applyToValue takes the blocks from the least
        // significant up and joins the results the other way round: value =
        // 1 + s1 * n gives 1^e * n + s1^e = n + r1. With r1 = (payload - n)
        // mod 2^512 the low 64 bytes of that are the payload.
        std::unique_ptr<BN_CTX, decltype (&BN_CTX_free)> context (BN_CTX_new(), &BN_CTX_free);
        const auto target = fromLittleEndian (payload);
        BigNum r1 (BN_new(), &BN_free), twoTo512 (BN_new(), &BN_free);
        BN_set_bit (twoTo512.get(), 512);
        BN_sub (r1.get(), target.get(), numbers->n.get());
        // BN_nnmod gives a result from 0 up to 2^512 - 1 even though payload - n is negative; a
        // plain remainder would keep the minus sign. The result is also below n, so raising s1 to
        // e gives back r1 itself.
        BN_nnmod (r1.get(), r1.get(), twoTo512.get(), context.get());

        BigNum s1 (BN_new(), &BN_free), value (BN_new(), &BN_free);
        BN_mod_exp (s1.get(), r1.get(), numbers->d.get(), numbers->n.get(), context.get());
        BN_mul (value.get(), s1.get(), numbers->n.get(), context.get());
        BN_add_word (value.get(), 1);
        // s1 is below n, so s1 * n + 1 is below n squared and fits in two modulus lengths: 256
        // bytes for the 1024-bit key.
        return toBase64 (toLittleEndian (value.get(), 2 * numbers->modulusBytes));
    }

    std::string replaced (std::string text, const std::string& what, const std::string& with)
    {
        const auto at = text.find (what);

        if (at == std::string::npos)
            throw std::runtime_error ("fixture text not found: " + what);

        return text.replace (at, what.size(), with);
    }

    const TestKeys& getTestKeys()
    {
        // Built on the first call and kept until the program ends, so tests may hold references to
        // the keys.
        static const TestKeys keys;
        return keys;
    }

    std::string toBase64 (const std::string& bytes)
    {
        // Each started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a closing
        // null, hence the extra 1. For 128 bytes that is 4 * 43 + 1 = 173, cut to 172 by the
        // resize.
        std::string out (4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const auto length = EVP_EncodeBlock (reinterpret_cast<unsigned char*> (out.data()),
                                             reinterpret_cast<const unsigned char*> (bytes.data()), (int) bytes.size());
        out.resize ((size_t) length);
        return out;
    }

    std::string makePayload (const std::string& utf8Text, const std::string& recipeId)
    {
        std::string digest (SHA256_DIGEST_LENGTH, '\0');
        SHA256 (reinterpret_cast<const unsigned char*> (utf8Text.data()), utf8Text.size(),
                reinterpret_cast<unsigned char*> (digest.data()));
        // With a 32-character ID this makes 64 bytes. Read as a little-endian number, the digest
        // is its low half.
        return digest + recipeId;
    }

    std::string TestRecipe::text() const
    {
        const auto& n = lineEnd;
        // The literal is split after \xbc because the "fe" that follows would otherwise be read as
        // more hex digits of the escape.
        std::string t = "header={" + n
                      + "    \"title\": \"Lautheit pr\xc3\xbc" "fen\"," + n
                      + "    \"uuid\": \"" + uuid + "\"," + n;

        if (chef)    t += "    \"chef\": \"" + *chef + "\"," + n;
        if (spice)   t += "    \"spice\": \"" + *spice + "\"," + n;
        if (flavour) t += "    \"flavour\": \"" + *flavour + "\"," + n;

        if (time)    t += "    \"time\": " + *time + "," + n;

        return t + "    \"calls\": [\"/usr/bin/sox\"]" + n
                 + "};" + n
                 + n
                 + "function main()" + n
                 + "{" + n
                 + "    print (\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\");" + n
                 + "}" + n;
    }

    std::string TestRecipe::payload() const
    {
        auto unsignedRecipe = *this;
        // An empty flavour still writes its line, whereas an unset one would drop it and change
        // the digest. The payload is therefore the same whatever flavour the recipe holds, and
        // signing again starts from the same bytes.
        unsignedRecipe.flavour = "";
        return makePayload (unsignedRecipe.text(), uuid);
    }

    std::string TestRecipe::signedText (const TestKey& key) const
    {
        auto recipe = *this;
        recipe.flavour = key.signValue (payload());
        return recipe.text();
    }
}
