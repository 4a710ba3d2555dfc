/*
 * Checks how a recipe's signature, its spice and its header are verified, from whole files down to
 * the arithmetic on one flavour. Recipes are built in memory, signed with test keys, altered and
 * handed to a verifier, whose message, spice flag, recipe ID and header are collected in an
 * Outcome. A fake store supplies the user's keys beside the built-in one. The later tests take the
 * steps singly: reading a spice, transforming a flavour of exactly the key's length, turning the
 * hex into text and building the 64-byte payload.
 */
#include <gtest/gtest.h>

#include "recipes/RecipeFile.h"
#include "recipes/RecipeSignature.h"
#include "support/FakeAppListener.h"
#include "TestSigning.h"
#include "support/VarAssertions.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cctype>
#include <functional>

namespace
{
    using namespace recipes_testing;

    // Put into the recipe ID before a check, this tells an ID that was left untouched from one
    // that was set to the empty text.
    const juce::String notWritten = "<not written>";
    // These 32 characters are the ID the test recipes carry; together with a 32-byte digest they
    // make the 64-byte payload.
    const std::string uuid = "0123456789abcdef0123456789abcdef";

    const TestKeys& keys()  { return getTestKeys(); }

    // The search resumes behind the inserted text, so a replacement may contain what it replaces.
    // Turning "\n" into "\r\n" in "a\nb" finds position 1 and goes on at 3, past the new line
    // feed; resuming at 1 would never end. The searched text must not be empty, for the same
    // reason.
    std::string replacedAll (std::string text, const std::string& what, const std::string& with)
    {
        for (auto at = text.find (what); at != std::string::npos; at = text.find (what, at + with.size()))
            text.replace (at, what.size(), with);

        return text;
    }

    // Base64 is case-sensitive, so the result is a different key that a comparison ignoring case
    // would take for the same one. The casts matter because the character functions are undefined
    // for negative values.
    std::string withSwappedCase (std::string text)
    {
        for (auto& c : text)
            c = std::isupper ((unsigned char) c) ? (char) std::tolower ((unsigned char) c)
                                                 : (char) std::toupper ((unsigned char) c);
        return text;
    }

    // The recipe only names the key here; its flavour stays empty until signedRecipe fills it.
    TestRecipe recipeFor (const TestKey& key)
    {
        TestRecipe recipe;
        recipe.spice = key.getSpice();
        return recipe;
    }

    // The signature covers the recipe as it stands at the call, so fields that should be covered
    // must be set beforehand and later changes act as tampering. The key is separate from the
    // recipe's spice, which lets a test sign with one key and name another.
    TestRecipe signedRecipe (TestRecipe recipe, const TestKey& key)
    {
        recipe.flavour = key.signValue (recipe.payload());
        return recipe;
    }

    struct Outcome
    {
        juce::String message;
        bool spiceUnknown = false;
        juce::String recipeId;
        juce::var header;
    };

    class RecipeVerification : public ::testing::Test
    {
    protected:
        // All three entries count as trusted by their names. One is a usable key, one cannot be
        // read as a key and one has no modulus, so the last two get past the trust check and fail
        // later, each in its own way.
        RecipeVerification()
        {
            listeners.add (&app);
            app.setStoreEntry ("spices", "user-pub", keys().user.getSpice());
            app.setStoreEntry ("spices", "broken-pub", "!!!!:!!!!");
            app.setStoreEntry ("spices", "half-pub", "AQAB");
        }

        // With a void header the verifier makes its own object of listed keys; a header that is
        // already an object is replaced by the whole parsed one. The ID starts as the marker text,
        // so a check that stops early can be recognised.
        Outcome verify (const juce::String& text, bool skipSignature, bool builtInOnly, juce::var header = {}) const
        {
            const RecipeVerifier verifier (listeners, { keys().builtIn.getSpice() });
            Outcome outcome { {}, true, notWritten, header };   // spiceUnknown must be reset by the check
            outcome.message = verifier.verifyRecipe (text, outcome.spiceUnknown, outcome.recipeId, outcome.header,
                                                     skipSignature, builtInOnly);
            return outcome;
        }

        // The bytes are converted as UTF-8, since the test recipes contain characters outside
        // ASCII.
        Outcome verify (const std::string& text, bool skipSignature = false, bool builtInOnly = false) const
        {
            return verify (fromUtf8 (text), skipSignature, builtInOnly);
        }

        testing_support::FakeAppListener app;
        ListenerArray<AppListener> listeners;
    };

    struct VerificationCase
    {
        const char* name;
        std::string text;
        bool skipSignature, builtInOnly;
        juce::String message;
        bool spiceUnknown;
        juce::String recipeId;
        juce::var chef;          // the handed-back header's "chef"
    };

    TEST_F (RecipeVerification, CasesAsOneTable)
    {
        const auto& builtIn = keys().builtIn;
        const auto& user = keys().user;
        const auto valid = signedRecipe (recipeFor (builtIn), builtIn);
        const auto validText = valid.text();
        const auto userSigned = signedRecipe (recipeFor (user), user).text();

        auto crLf = recipeFor (builtIn);
        // The line end has to be chosen before signing, because the digest covers the line ends
        // too.
        crLf.lineEnd = "\r\n";
        crLf = signedRecipe (crLf, builtIn);

        auto noFlavour = recipeFor (builtIn);           noFlavour.flavour.reset();
        // The chef is removed before signing, which leaves the missing name as the only fault.
        auto noChef = signedRecipe ([&] { auto r = recipeFor (builtIn); r.chef.reset(); return r; }(), builtIn);
        // The flavour is borrowed from the valid recipe so that the check for a missing flavour
        // passes and the one for the spice is reached.
        auto noSpice = recipeFor (builtIn);             noSpice.spice.reset(); noSpice.flavour = *valid.flavour;
        auto swappedSpice = recipeFor (builtIn);        swappedSpice.spice = withSwappedCase (builtIn.getSpice());
        // The real key signs the recipe although its spice is written in swapped case, so what
        // gets refused is the unknown spice and not a bad signature.
        swappedSpice = signedRecipe (swappedSpice, builtIn);

        // This spice and the next stand in the fake store, so they are known; only reading or
        // using them as keys can fail.
        auto broken = recipeFor (builtIn);              broken.spice = "!!!!:!!!!"; broken.flavour = *valid.flavour;
        auto half = recipeFor (builtIn);                half.spice = "AQAB"; half.flavour = *valid.flavour;

        // One character becomes a two-byte UTF-8 letter, which no Base64 text can contain. The
        // transform then gives an empty result and so an empty ID.
        auto nonAscii = valid;                          nonAscii.flavour = replaced (*valid.flavour, valid.flavour->substr (5, 1), "\xc3\xa9");
        // These 256 bytes have the key's length, so they are transformed; zero stays zero and
        // yields an empty ID. The short flavour in the next line is zero as well but stops at the
        // length check, so its ID is never written.
        auto zeroValue = valid;                         zeroValue.flavour = toBase64 (std::string (256, '\0'));
        auto shortZero = valid;                         shortZero.flavour = "AAAA";
        // The first four characters hold the three lowest bytes of the number. Setting them to
        // zero can only make it smaller, so it stays below the modulus and is still transformed,
        // but to something else.
        auto wrongFlavour = valid;                      wrongFlavour.flavour = replaced (*valid.flavour, valid.flavour->substr (0, 4), "AAAA");
        // Skipping the signature does not skip the trust check: the spice must still be a known
        // one.
        auto unknownSkipped = valid;                    unknownSkipped.spice = withSwappedCase (builtIn.getSpice());

        // This flavour is longer than the key, so it is refused by its length before any ID is
        // read from it.
        auto multiBlock = valid;                        multiBlock.flavour = builtIn.multiBlockFlavour (valid.payload());
        // The payload takes bytes 0 to 63, 20 zeros follow, and a 1 stands at byte 84. Digest and
        // ID are both right, so only a check of the bytes above the payload can refuse it.
        auto highBytes = valid;                         highBytes.flavour = builtIn.signValue (valid.payload() + std::string (20, '\0') + "\x01");
        auto zeroInId = valid;
        // The digest is that of the text with its flavour emptied, as in a proper signature; only
        // the ID is altered. Zero bytes vanish when hex becomes text, so the ID comes out shorter
        // than 32 characters and is refused, though it is still handed back.
        zeroInId.flavour = builtIn.signValue (makePayload (replaced (valid.text(), *valid.flavour, ""),
                                                           replaced (uuid, "4", std::string (1, '\0'))));

        // The same flavour, its first character written as a JSON escape: the
        // header still reads the same value, but the text no longer holds it.
        const auto escape = juce::String::formatted ("\\u%04x", (int) valid.flavour->front()).toStdString();
        const auto escaped = replaced (validText, "\"" + *valid.flavour, "\"" + escape + valid.flavour->substr (1));

        const juce::var tester ("tester");
        // The ID column shows how far a check got. The marker means it stopped before an ID was
        // read, while the uuid beside a mismatch means the flavour was transformed but the text
        // did not fit it. In the row with the changed uuid the ID is still the original one: it
        // comes from the signature, not from the header. The last column is void where the header
        // has no chef or cannot be found.
        const VerificationCase cases[] =
        {
            { "valid, built-in key",                 validText,                                    false, false, "",                           false, uuid,       tester },
            { "valid, built-in key, built-in only",  validText,                                    false, true,  "",                           false, uuid,       tester },
            { "user-trusted key",                    userSigned,                                   false, false, "",                           false, uuid,       tester },
            { "user-trusted key, built-in only",     userSigned,                                   false, true,  RecipeVerifier::unknownSpice, true,  notWritten, tester },
            { "spice differing only in case",        swappedSpice.text(),                          false, false, RecipeVerifier::unknownSpice, true,  notWritten, tester },
            { "changed character in the header",     replaced (validText, "Lautheit", "Lautheut"), false, false, RecipeVerifier::mismatch,     false, uuid,       tester },
            { "changed character in the uuid",       replaced (validText, "\"0123", "\"1123"),     false, false, RecipeVerifier::mismatch,     false, uuid,       tester },
            { "changed character in the script",     replaced (validText, "print", "Print"),       false, false, RecipeVerifier::mismatch,     false, uuid,       tester },
            { "signed with LF, read with CR LF",     replacedAll (validText, "\n", "\r\n"),        false, false, RecipeVerifier::mismatch,     false, uuid,       tester },
            { "signed with CR LF",                   crLf.text(),                                  false, false, "",                           false, uuid,       tester },
            { "signed with CR LF, read with LF",     replacedAll (crLf.text(), "\r\n", "\n"),      false, false, RecipeVerifier::mismatch,     false, uuid,       tester },
            { "missing flavour",                     noFlavour.text(),                             false, false, RecipeVerifier::noFlavour,    false, notWritten, tester },
            { "empty flavour",                       recipeFor (builtIn).text(),                   false, false, RecipeVerifier::noFlavour,    false, notWritten, tester },
            { "missing chef",                        noChef.text(),                                false, false, RecipeVerifier::noChef,       false, notWritten, {} },
            { "missing spice",                       noSpice.text(),                               false, false, RecipeVerifier::noSpice,      false, notWritten, tester },
            { "empty text",                          "",                                           false, false, RecipeVerifier::noFlavour,    false, notWritten, {} },
            { "trusted spice that is no key",        broken.text(),                                false, false, RecipeVerifier::badSpice,     false, notWritten, tester },
            { "trusted spice without a modulus",     half.text(),                                  false, false, RecipeVerifier::mismatch,     false, notWritten, tester },
            { "non-ASCII flavour",                   nonAscii.text(),                              false, false, RecipeVerifier::noRecipeId,   false, "",         tester },
            { "flavour decoding to zero",            zeroValue.text(),                             false, false, RecipeVerifier::noRecipeId,   false, "",         tester },
            { "flavour shorter than the key",        shortZero.text(),                             false, false, RecipeVerifier::mismatch,     false, notWritten, tester },
            { "skip signature, wrong flavour",       wrongFlavour.text(),                          true,  false, "",                           false, uuid,       tester },
            { "skip signature, unknown spice",       unknownSkipped.text(),                        true,  false, RecipeVerifier::unknownSpice, true,  notWritten, tester },
            { "forged multi-block flavour",          multiBlock.text(),                            false, false, RecipeVerifier::mismatch,     false, notWritten, tester },
            { "non-zero byte above the payload",     highBytes.text(),                             false, false, RecipeVerifier::mismatch,     false, uuid,       tester },
            { "zero byte in the signed ID",          zeroInId.text(),                              false, false, RecipeVerifier::noRecipeId,   false, replaced (uuid, "4", "").c_str(), tester },
            { "flavour written with an escape",      escaped,                                      false, false, RecipeVerifier::mismatch,     false, uuid,       tester },
            { "flavour also standing earlier",       "// " + *valid.flavour + "\n" + validText,    false, false, RecipeVerifier::mismatch,     false, uuid,       tester },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto outcome = verify (c.text, c.skipSignature, c.builtInOnly);

            EXPECT_EQ (outcome.message, c.message);
            EXPECT_EQ (outcome.spiceUnknown, c.spiceUnknown);
            EXPECT_EQ (outcome.recipeId, c.recipeId);

            // A fresh header value comes back as the 20-key object, in order,
            // whatever the result; keys outside the list are not copied.
            auto* object = outcome.header.getDynamicObject();
            // The object is dereferenced next, so a missing one has to end the test here.
            ASSERT_NE (object, nullptr);
            ASSERT_EQ (object->getProperties().size(), (int) RecipeHeaderKeys.size());

            for (int i = 0; i < (int) RecipeHeaderKeys.size(); ++i)
                EXPECT_EQ (object->getProperties().getName (i).toString(), juce::String (RecipeHeaderKeys[(size_t) i]));

            EXPECT_EQ (outcome.header["chef"], c.chef);
            // The test recipe's header does contain this key, so its absence shows that unlisted
            // keys are left out.
            EXPECT_FALSE (object->hasProperty ("calls"));
        }
    }

    TEST_F (RecipeVerification, EveryChangedCharacterOutsideTheFlavourIsRefused)
    {
        const auto valid = signedRecipe (recipeFor (keys().user), keys().user);
        const auto text = fromUtf8 (valid.text());
        // Positions are counted in characters, not bytes, because the header holds a letter that
        // takes two bytes. The flavour itself is plain ASCII, so its byte count serves as its
        // length here.
        const auto flavourAt = text.indexOf (fromUtf8 (*valid.flavour));

        // The untouched text must pass first; otherwise a refusal at each position below would
        // prove nothing.
        ASSERT_EQ (verify (text, false, false).message, "");

        for (int i = 0; i < text.length(); ++i)
        {
            // The flavour is not part of what it signs, so its own characters are left to other
            // cases.
            if (i >= flavourAt && i < flavourAt + (int) valid.flavour->size())
                continue;

            // Writing 'x', or 'y' where an 'x' already stands, makes sure that each round really
            // changes the text.
            auto changed = text.substring (0, i) + juce::String::charToString (text[i] == 'x' ? 'y' : 'x')
                         + text.substring (i + 1);
            // Only a refusal is demanded, not which one: depending on the place, the change may
            // break the header, the spice or the digest.
            EXPECT_NE (verify (changed, false, false).message, "") << "changed at " << i << ": " << changed;
        }
    }

    TEST_F (RecipeVerification, AFlavourPaddedWithZeroBytesIsRefusedBeforeAnyArithmetic)
    {
        // The padded flavour is the same small number as the valid one, so a
        // verifier that does the arithmetic first spends minutes on the hex
        // text of the padded length; the length alone tells it is not the key's.
        const auto& key = keys().builtIn;
        const auto valid = signedRecipe (recipeFor (key), key);
        juce::MemoryOutputStream decoded;
        // The raw bytes are needed so that zeros can be added before encoding; adding characters
        // to the Base64 text would not do the same.
        ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, *valid.flavour));

        // The bytes are little-endian, so zeros at the end are leading zeros of the number: 41 00
        // and 41 00 00 both mean 65.
        const auto paddedFlavour = [&] (size_t padding)
        {
            return toBase64 (std::string (static_cast<const char*> (decoded.getData()), decoded.getDataSize())
                             + std::string (padding, '\0'));
        };

        // The counter keeps running across calls, so the difference around one step is taken. This
        // holds only while nothing else transforms flavours at the same time.
        const auto transformedBy = [] (const std::function<void()>& step)
        {
            const auto before = getFlavourBytesTransformed();
            step();
            return getFlavourBytesTransformed() - before;
        };

        // The valid flavour shows what the arithmetic takes in.
        juce::String message;
        // This shows that the counter does move, by the full decoded length. Without it, the zeros
        // expected below could come from a counter that never counts.
        EXPECT_EQ (transformedBy ([&] { message = verify (fromUtf8 (valid.text()), false, false).message; }),
                   (juce::int64) decoded.getDataSize());
        EXPECT_EQ (message, "");

        // Up to what a header may hold, through the whole check.
        for (const size_t padding : { (size_t) 1, (size_t) 300'000, (size_t) 700'000 })
        {
            auto padded = valid;
            padded.flavour = paddedFlavour (padding);

            // Even one extra byte has to be refused with nothing transformed, just like hundreds
            // of thousands.
            EXPECT_EQ (transformedBy ([&] { message = verify (fromUtf8 (padded.text()), false, false).message; }), 0) << padding;
            EXPECT_EQ (message, RecipeVerifier::mismatch) << padding;
        }

        // Beyond it, the transform alone.
        std::optional<juce::String> transformed;
        // A flavour this long is given to the transform directly, since the header check would
        // stop it first and the length test would go unproved.
        EXPECT_EQ (transformedBy ([&] { transformed = applySpiceToFlavour (paddedFlavour (2'000'000), parseSpiceKey (key.getSpice())); }), 0);
        EXPECT_EQ (transformed, std::nullopt);
    }

    TEST_F (RecipeVerification, ForgedFlavoursWouldPassAVerifierThatLooksAtTheLowBytesOnly)
    {
        // Shows that the forged fixtures of the table are real forgeries: a
        // blockwise transform (as juce::RSAKey::applyToValue does) yields the
        // payload in the low 64 bytes, with more above it.
        const auto& key = keys().builtIn;
        const auto recipe = recipeFor (key);
        const auto spice = parseSpiceKey (key.getSpice());
        // JUCE's key class reads its two numbers as hexadecimal text joined by a comma, exponent
        // first.
        const juce::RSAKey publicKey (spice.exponent.toString (16) + "," + spice.modulus.toString (16));

        juce::BigInteger payload;
        // The 64 bytes are loaded with the lowest byte first, the same order in which the flavour
        // is read below, so the two numbers can be compared.
        payload.loadFromMemoryBlock (juce::MemoryBlock (recipe.payload().data(), 64));

        const auto lowBytesOfTransform = [&] (const std::string& flavour)
        {
            juce::MemoryOutputStream decoded;   // JUCE's decoder, not the program's
            juce::Base64::convertFromBase64 (decoded, flavour);

            juce::BigInteger value;
            value.loadFromMemoryBlock (decoded.getMemoryBlock());
            // The result replaces the number in place.
            publicKey.applyToValue (value);

            // The payload fills bits 0 to 511, so a highest bit of 512 or more proves that
            // something stands above it, which is what makes the flavour a forgery.
            EXPECT_GE (value.getHighestBit(), 512);
            return value.getBitRange (0, 512);
        };

        // A verifier that compared only these low bits would accept both flavours, although
        // neither is a signature of the payload alone.
        EXPECT_EQ (lowBytesOfTransform (key.multiBlockFlavour (recipe.payload())), payload);
        EXPECT_EQ (lowBytesOfTransform (key.signValue (recipe.payload() + std::string (20, '\0') + "\x01")), payload);
    }

    TEST_F (RecipeVerification, AHeaderThatIsAlreadyAnObjectIsReplacedByTheWholeHeader)
    {
        const auto text = fromUtf8 (signedRecipe (recipeFor (keys().builtIn), keys().builtIn).text());

        // Starting from a void header gives the object of listed keys, which the next call then
        // passes in as an existing object.
        auto first = verify (text, false, false, juce::var()).header;
        ASSERT_TRUE (first.isObject());
        EXPECT_FALSE (first.getDynamicObject()->hasProperty ("calls"));

        // The extra key now appears, so the kind of header passed in decides how much of the
        // parsed one comes back.
        auto second = verify (text, false, false, first).header;
        ASSERT_TRUE (second.isObject());
        EXPECT_TRUE (second.getDynamicObject()->hasProperty ("calls"));
        // The literal is split because a hexadecimal escape takes in all hex digits that follow:
        // without the gap, the "f" and "e" of "fen" would become part of it.
        EXPECT_EQ (second["title"].toString(), juce::CharPointer_UTF8 ("Lautheit pr\xc3\xbc" "fen"));

        // Also when the check fails before any signature test.
        auto unknown = verify (juce::String ("header={\"flavour\":\"x\",\"chef\":\"c\",\"spice\":\"s\",\"extra\":1}\n};"),
                               false, false, first);
        EXPECT_EQ (unknown.message, RecipeVerifier::unknownSpice);
        // The header is handed back before the verdict on the spice, so callers can hold the
        // contents of a refused recipe and must go by the message.
        EXPECT_VAR_EQ (unknown.header["extra"], juce::var (1));
    }

    TEST_F (RecipeVerification, KnownSpicesAreTheBuiltInOnesThenTheUsersReadAtEveryCheck)
    {
        // The second listener shares one name with the fixture's store and adds two names that
        // miss the "-pub" ending, one for lack of the hyphen and one through its letter case.
        testing_support::FakeAppListener second;
        second.setStoreEntry ("spices", "other-pub", "O:P");
        second.setStoreEntry ("spices", "user-pub", "same name, asked after the first listener");
        second.setStoreEntry ("spices", "nopub", "not a key entry");
        second.setStoreEntry ("spices", "shout-PUB", "name ends differently");
        listeners.add (&second);

        const RecipeVerifier verifier (listeners, { "B1", "B2" });

        // Asking for built-in keys only leaves the stores out, whatever they contain.
        EXPECT_EQ (verifier.getKnownSpices (true), juce::StringArray ({ "B1", "B2" }));

        // The last added listener is asked first; a later answer for the same
        // name wins, as in one collected set.
        const auto known = verifier.getKnownSpices (false);
        // The size is asserted first because the next lines index into the list. The built-in keys
        // must lead it in the order they were given.
        ASSERT_GE (known.size(), 2);
        EXPECT_EQ (known[0], "B1");
        EXPECT_EQ (known[1], "B2");
        EXPECT_TRUE (known.contains ("O:P"));
        EXPECT_TRUE (known.contains (juce::String (keys().user.getSpice())));
        // Both stores answer for "user-pub"; the fixture's store, added first and so asked last,
        // is the one whose value stays.
        EXPECT_FALSE (known.contains ("same name, asked after the first listener"));
        EXPECT_FALSE (known.contains ("not a key entry"));
        EXPECT_FALSE (known.contains ("name ends differently"));

        // The verifier already exists when this entry is added, so finding it shows that the
        // stores are read again and not remembered.
        app.setStoreEntry ("spices", "later-pub", "L:M");
        EXPECT_TRUE (verifier.getKnownSpices (false).contains ("L:M"));

        const ListenerArray<AppListener> none;
        // Without listeners the list is just the built-in keys, even when the user's are asked
        // for.
        EXPECT_EQ (RecipeVerifier (none, { "B1" }).getKnownSpices (false), juce::StringArray ({ "B1" }));
    }

    TEST_F (RecipeVerification, FilesAreCheckedWholeOrByTheirHeaderOnly)
    {
        const juce::TemporaryFile temporary (".recipe");
        const auto& file = temporary.getFile();

        // A wrong flavour passes the header-only form (the signature is not
        // tested there) and fails the whole-file form.
        auto recipe = signedRecipe (recipeFor (keys().builtIn), keys().builtIn);
        // The signature is spoilt after signing while the rest of the recipe stays sound, so the
        // two forms of the check must disagree about the same file.
        recipe.flavour = replaced (*recipe.flavour, recipe.flavour->substr (0, 4), "AAAA");
        // The blanks and the line break make the file much longer than its header and change the
        // text that was signed.
        const auto text = recipe.text() + std::string (5000, ' ') + "\n";
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

        const RecipeVerifier verifier (listeners, { keys().builtIn.getSpice() });
        bool spiceUnknown = true;
        juce::String recipeId;
        juce::var header;

        // The header-only form succeeds and takes the ID from the header, since it draws nothing
        // from the flavour. The flag starts as true to prove that it gets cleared.
        EXPECT_EQ (verifier.verifyRecipeFile (file, spiceUnknown, recipeId, header, true, true), "");
        EXPECT_EQ (recipeId, juce::String (uuid));
        EXPECT_FALSE (spiceUnknown);

        // The marker is put back so that the next check shows whether the whole-file form writes
        // an ID of its own.
        recipeId = notWritten;
        EXPECT_NE (verifier.verifyRecipeFile (file, spiceUnknown, recipeId, header, false, true), "");
        // The spoilt flavour is still transformed, so something is written, but what it contains
        // cannot be foretold; hence only the difference is tested.
        EXPECT_NE (recipeId, notWritten);

        const auto valid = signedRecipe (recipeFor (keys().builtIn), keys().builtIn).text();
        ASSERT_TRUE (file.replaceWithData (valid.data(), valid.size()));
        // The sound recipe passes the same whole-file check, so the refusal above is due to the
        // content and not to the way of calling.
        EXPECT_EQ (verifier.verifyRecipeFile (file, spiceUnknown, recipeId, header, false, true), "");
    }

    TEST_F (RecipeVerification, ARecipeFileAtFaultIsNamedForWhatIsWrongWithIt)
    {
        const auto valid = signedRecipe (recipeFor (keys().builtIn), keys().builtIn).text();
        // A header ends at a line that begins with "};". The position found here is where the two
        // cut files are shortened.
        const auto headerEnd = valid.find ("\n};");
        ASSERT_NE (headerEnd, std::string::npos);

        auto withZero = valid;
        withZero.insert (valid.find ("print"), 1, '\0');                        // in the script: only the bytes show it
        auto zeroInHeader = valid;
        // Inserted before a header key, the zero byte lies in the part that both forms read,
        // unlike the one in the script.
        zeroInHeader.insert (valid.find ("\"chef\""), 1, '\0');
        const auto noFlavour = recipeFor (keys().builtIn);                     // a sound file that simply has none

        struct FileCase { const char* name; std::string bytes; juce::String wholeFile, headerOnly; };
        // The two message columns differ only for the zero byte in the script, which the
        // header-only form does not see. An empty file has its own message here, whereas an empty
        // text given to verifyRecipe counts as having no flavour. Likewise a header that was begun
        // but is cut or unreadable is told apart from one that is not there at all.
        const FileCase cases[] =
        {
            { "valid",                   valid,                       "",                                 "" },
            { "0 bytes",                 "",                          RecipeVerifier::emptyFile,          RecipeVerifier::emptyFile },
            { "zero byte in the script", withZero,                    RecipeVerifier::zeroByte,           "" },
            { "zero byte in the header", zeroInHeader,                RecipeVerifier::zeroByte,           RecipeVerifier::zeroByte },
            { "cut in the header",       valid.substr (0, headerEnd / 2), RecipeVerifier::cutHeader,      RecipeVerifier::cutHeader },
            { "cut before the end line", valid.substr (0, headerEnd), RecipeVerifier::cutHeader,          RecipeVerifier::cutHeader },
            { "header nested too deeply",
              "header={\"title\":\"deep\",\"x\":" + std::string (100'000, '[') + std::string (100'000, ']') + "\n};\nfunction main() {}\n",
              RecipeVerifier::unreadableHeader, RecipeVerifier::unreadableHeader },
            { "header that is no JSON",  "header={ chef: tester\n};\n", RecipeVerifier::unreadableHeader, RecipeVerifier::unreadableHeader },
            { "no header at all",        "function main() {}\n",     RecipeVerifier::noFlavour,          RecipeVerifier::noFlavour },
            { "no flavour in the header", noFlavour.text(),           RecipeVerifier::noFlavour,          RecipeVerifier::noFlavour },
        };

        const juce::TemporaryFile temporary (".recipe");
        const RecipeVerifier verifier (listeners, { keys().builtIn.getSpice() });

        for (const auto& c : cases)
        {
            // replaceWithData deletes the file for no bytes; an empty file is made instead.
            ASSERT_TRUE (c.bytes.empty() ? temporary.getFile().deleteFile() && temporary.getFile().create().wasOk()
                                         : temporary.getFile().replaceWithData (c.bytes.data(), c.bytes.size()));

            // Both forms read the same file, one after the other, with fresh results for each.
            for (const bool headerOnly : { false, true })
            {
                SCOPED_TRACE (juce::String (c.name) + (headerOnly ? ", header only" : ", whole file"));
                bool spiceUnknown = false;
                juce::String recipeId;
                juce::var header;

                EXPECT_EQ (verifier.verifyRecipeFile (temporary.getFile(), spiceUnknown, recipeId, header, headerOnly, false),
                           headerOnly ? c.headerOnly : c.wholeFile);

                // Only the deeply nested header makes a file of this size. Its title stands before
                // the nesting and is sound by itself, but nothing may be handed back from a header
                // that was refused as a whole.
                if (c.bytes.size() > 100'000)
                {
                    EXPECT_TRUE (header["title"].isVoid());
                }
            }
        }
    }

    //==============================================================================
    TEST (BuiltInSpices, HoldTheTwoPublisherKeysOfTheBuild)
    {
        const auto spices = BuiltInSpices::getList();
        // Asserted, not just expected, because the last check indexes both entries.
        ASSERT_EQ (spices.size(), 2);
        // The list and the joined text must agree in order and content.
        EXPECT_EQ (spices.joinIntoString (","), BuiltInSpices::getText());

        for (const auto& spice : spices)
        {
            const auto key = parseSpiceKey (spice);
            EXPECT_EQ (key.exponent, juce::BigInteger (65537));
            // Bits are counted from 0, so 2047 as the highest one means a modulus of exactly 2048
            // bits, or 256 bytes.
            EXPECT_EQ (key.modulus.getHighestBit(), 2047);
            EXPECT_TRUE (BuiltInSpices::contains (spice));
            // Membership is decided letter for letter, since a spice in another case is another
            // key.
            EXPECT_FALSE (BuiltInSpices::contains (withSwappedCase (spice.toStdString())));
        }

        EXPECT_NE (spices[0], spices[1]);
    }

    TEST (SpiceKey, PartsAreLittleEndianBase64AroundTheFirstColon)
    {
        // The first part decodes to the bytes 01 00 01, which is 65537 with the lowest byte first,
        // and the second to a1 0c, which is 0x0ca1. What follows a second colon is dropped.
        const auto key = parseSpiceKey ("AQAB:oQw=:ignored");   // 65537 : 0x0ca1
        EXPECT_EQ (key.exponent, juce::BigInteger (65537));
        EXPECT_EQ (key.modulus, juce::BigInteger (0x0ca1));

        EXPECT_EQ (parseSpiceKey ("AQAB").exponent, juce::BigInteger (65537));
        EXPECT_TRUE (parseSpiceKey ("AQAB").modulus.isZero());
        // A key without a modulus still counts as valid, which is why the trusted half key in the
        // table above ends as a mismatch and not as a bad spice.
        EXPECT_TRUE (parseSpiceKey ("AQAB").isValid());
        EXPECT_FALSE (parseSpiceKey ("!!!!:!!!!").isValid());
        EXPECT_FALSE (parseSpiceKey ("").isValid());
    }

    // The expected value keeps three results apart: no value, an empty text, and hex digits that
    // may all be zero.
    struct TransformCase { const char* flavour; std::optional<juce::String> expected; };

    TEST (ApplySpiceToFlavour, GivesTheLittleEndianHexOfOneBlock)
    {
        // e = 17, n = 3233 = 0x0ca1; 65 ^ 17 mod 3233 = 2790 = 0x0ae6.
        const auto key = parseSpiceKey ("EQ==:oQw=");
        // The modulus takes two bytes, so only flavours of two bytes are transformed. The first is
        // 41 00, which is 65; the result 0x0ae6 is written lowest byte first as "e60a". A wrong
        // length or a number not below the modulus gives no value, while a text outside ASCII
        // gives an empty one.
        const TransformCase cases[] =
        {
            { "QQA=",   juce::String ("e60a") },
            { "QQ==",   std::nullopt },              // one byte: not the key's two
            { "QQAA",   std::nullopt },              // three bytes, the third a zero pad
            { "AAA=",   juce::String ("0000") },     // zero stays zero
            { "",       std::nullopt },
            { "Q\xc3\xa9", juce::String() },         // not 7-bit ASCII: nothing
            { "oAw=",   juce::String ("a00c") },     // n - 1 is the largest value taken: (-1)^17 = n - 1
            { "oQw=",   std::nullopt },              // n itself is not below the modulus
            { "AAAB",   std::nullopt },              // 0x010000: two blocks
        };

        // The conversion is spelt out because one case holds a UTF-8 letter, which a plain
        // character pointer would not carry over correctly.
        for (const auto& c : cases)
            EXPECT_EQ (applySpiceToFlavour (juce::CharPointer_UTF8 (c.flavour), key), c.expected) << c.flavour;

        // An exponent of zero gives zero, still padded to the two bytes of the modulus.
        EXPECT_EQ (applySpiceToFlavour ("QQA=", parseSpiceKey ("AAAA:oQw=")), juce::String ("0000"));   // zero exponent
        EXPECT_EQ (applySpiceToFlavour ("AAAA", parseSpiceKey ("AQAB")), std::nullopt);               // no modulus
    }

    TEST (HexToText, PairsBecomeCharactersAndZeroPairsNothing)
    {
        // Digits are read in pairs and a zero pair is dropped wherever it stands, so "4100" and
        // "0041" both give "A". An odd number of digits gives nothing at all, not even the
        // complete pairs. Each pair is one character by its code, so "e9" becomes a single letter
        // and is not read as UTF-8.
        const std::pair<const char*, juce::String> cases[] =
        {
            { "41", "A" }, { "4100", "A" }, { "414", "" }, { "", "" }, { "0041", "A" },
            { "e9", juce::String::charToString (0xe9) }, { "303132", "012" },
        };

        for (const auto& [hex, expected] : cases)
            EXPECT_EQ (hexToText (hex), expected) << hex;
    }

    TEST (FlavourPayload, IsTheRawDigestOfTheUtf8TextThenTheId)
    {
        // The accented letters take two bytes each in UTF-8, so a digest over any other encoding
        // of the text would differ.
        const auto text = juce::String (juce::CharPointer_UTF8 ("header={}\n};\n\xc3\xa9t\xc3\xa9"));
        const auto payload = makeFlavourPayload (text, juce::String (uuid));
        const auto expected = makePayload (text.toStdString(), uuid);

        // The size is the 32 bytes of the digest and the 32 characters of the ID; it is asserted
        // first because the digest check below relies on that layout.
        ASSERT_EQ (payload.getSize(), (size_t) 64);
        EXPECT_EQ (std::string (static_cast<const char*> (payload.getData()), payload.getSize()), expected);
        // The digest alone is the first half of the payload, written as hex digits without spaces
        // between the groups.
        EXPECT_EQ (getRecipeDigest (text), juce::String::toHexString (expected.data(), 32, 0));
    }
}
