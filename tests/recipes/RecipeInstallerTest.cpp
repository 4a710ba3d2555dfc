/*
 * Runs RecipeInstaller on real files in a temporary folder, while fakes record its prompts, log
 * lines and view calls. The fixture names a recipes folder in the app's store; the tests then
 * write signed recipes into or beside it, set the prompt answers, call the installer and compare
 * files, log and prompts. User files go through addRecipe, which may ask, and default-package
 * files through installPackageRecipe or addPackageRecipe, which report through a result text.
 * Tables hold the rules for replacing, for the system check and for packages, and parameterised
 * tests run them row by row.
 */
#include <gtest/gtest.h>

#include "recipes/RecipeInstaller.h"
#include "support/FakeAppListener.h"
#include "support/FakePrompts.h"
#include "support/FakeViews.h"
#include "support/Deadline.h"
#include "support/TestEnvironment.h"
#include "RecipeFixtures.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    using namespace recipes_testing;
    using testing_support::FakeAlertPrompt;
    using testing_support::FakeAppListener;
    using testing_support::FakeInterfaceUserListener;
    using testing_support::TemporaryFolder;

    // GoogleTest takes no blanks or punctuation in the names of parameterised tests, so everything
    // but ASCII letters is dropped: "same ID, equal time" becomes "sameIDequaltime". Digits go
    // too, so two descriptions in one table must differ in their letters, as the names have to be
    // unique.
    std::string caseName (const char* description)
    {
        return juce::String (description).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
    }

    const TestKey& builtInKey()  { return getTestKeys().builtIn; }
    const TestKey& userKey()     { return getTestKeys().user; }

    juce::String contentOf (const juce::File& file)  { return file.loadFileAsString(); }

    /** Writes beyond the given size fail while it lives (SIGXFSZ ignored). */
    class FileSizeLimit
    {
    public:
        // Lowers just the soft limit. The hard limit stays as it was, which lets the destructor
        // raise the soft one again without special rights. The limit holds for the whole process,
        // so an instance should live no longer than the call under test.
        explicit FileSizeLimit (rlim_t bytes)
        {
            // By default SIGXFSZ ends the process. When it is ignored, the write that crosses the
            // limit fails with an error instead, and the installer can react to it.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            getrlimit (RLIMIT_FSIZE, &previous);
            rlimit limited = previous;
            limited.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limited);
        }

        ~FileSizeLimit()
        {
            // The limit is lifted before the old handler comes back; the other way round, a write
            // in between could still end the process.
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };

    class RecipeInstallerTest : public ::testing::Test
    {
    protected:
        // The installer learns the recipes folder from this store entry, so a test can take the
        // folder away by changing it. The folder is only named here, not created.
        RecipeInstallerTest()
        {
            appFake.setStoreEntry ("allowed_folders", "recipes", recipes.getFullPathName());
            app.add (&appFake);
            views.add (&viewFake);
        }

        // The file lies beside the recipes folder, not in it, so a search of that folder for a
        // recipe with the same ID should not meet the incoming file itself.
        juce::File incoming (const RecipeSpec& spec, const TestKey& key, const juce::String& name = "new.recipe")
        {
            return writeRecipe (temp.getChildFile ("incoming").getChildFile (name), spec, key);
        }

        juce::File installed (const RecipeSpec& spec, const juce::String& relativePath = "new.recipe")
        {
            return writeRecipe (recipes.getChildFile (relativePath), spec, builtInKey());
        }

        bool add (const juce::File& file)
        {
            // With the flag at its default, handled starts as true, so a test that expects false
            // also shows that addRecipe has written the value.
            bool handled = ! expectedHandledDefault;
            installer.addRecipe (file, handled);
            return handled;
        }

        juce::StringArray logLines() const  { return appFake.getLogLines(); }

        // The order of the members matters: recipes is initialised from temp, and the installer is
        // handed app, views and prompts, so these must be constructed before it and destroyed
        // after it.
        TemporaryFolder temp;
        juce::File recipes = temp.getChildFile ("recipes");
        FakeAppListener appFake;
        ListenerArray<AppListener> app;
        FakeInterfaceUserListener viewFake;
        ListenerArray<InterfaceUserListener> views;
        FakeAlertPrompt prompts;
        // Only the built-in key's spice is known from the start. A recipe signed with userKey is
        // therefore unknown until its key is put in the "spices" store.
        RecipeInstaller installer { app, views, prompts, { juce::String (builtInKey().getSpice()) } };
        bool expectedHandledDefault = false;
    };

    //==============================================================================
    TEST_F (RecipeInstallerTest, AddsANewRecipeAndSelectsIt)
    {
        RecipeSpec spec;
        const auto file = incoming (spec, builtInKey());
        const auto target = recipes.getChildFile ("new.recipe");

        EXPECT_TRUE (add (file));
        // The whole text is compared, since a copy that differed in the signed part would no
        // longer pass its own check.
        EXPECT_EQ (contentOf (target), contentOf (file));
        EXPECT_TRUE (file.existsAsFile()) << "a user's file is copied, not moved";
        EXPECT_EQ (appFake.countCallsOf ("refreshCookbook"), 1);
        EXPECT_EQ (viewFake.getCallsOf ("selectRecipeByFile"), juce::StringArray (target.getFullPathName()));
        EXPECT_EQ (logLines(), juce::StringArray ("Add recipe ok " + target.getFullPathName()));
        // Neither question applies: the key is built in, and there is no recipe to replace.
        EXPECT_TRUE (prompts.getCalls().isEmpty());
    }

    TEST_F (RecipeInstallerTest, FilesThatAreNoRecipeFilesStayItems)
    {
        // Both files hold a properly signed recipe, so only the spelling of the extension can be
        // the reason for refusing them.
        const auto upper = incoming ({}, builtInKey(), "NEW.RECIPE");
        const auto wrongCase = incoming ({}, builtInKey(), "new.Recipe");

        expectedHandledDefault = true;   // the out value must be set to false
        EXPECT_FALSE (add (upper));
        EXPECT_FALSE (add (wrongCase));
        EXPECT_FALSE (add (temp.getChildFile ("missing.recipe")));
        EXPECT_FALSE (add (temp.getFolder()));
        EXPECT_TRUE (recipes.findChildFiles (juce::File::findFiles, true).isEmpty());
        EXPECT_TRUE (prompts.getCalls().isEmpty());
        EXPECT_TRUE (logLines().isEmpty());
    }

    TEST_F (RecipeInstallerTest, AnInvalidRecipeWithASpiceIsShownAndRefused)
    {
        auto text = RecipeSpec().text (&builtInKey());
        // The title changes after signing, so the flavour no longer fits the text while the spice
        // is still a known one.
        text = replaced (text, "Test recipe", "Tampered recipe");
        const auto file = writeText (temp.getChildFile ("bad.recipe"), text);

        EXPECT_FALSE (add (file));
        // A recorded call is its arguments joined with commas; the comma at the end stands before
        // an empty last argument.
        EXPECT_EQ (prompts.getCallsOf ("showMessage"),
                   juce::StringArray ("warning, korvantix.app, bad.recipe is not a valid recipe:\nrecipe spice does not match content !, "));
        // Trusting a key cannot mend content that has changed, so no trust question may follow the
        // message.
        EXPECT_EQ (prompts.countCallsOf ("askOkCancel"), 0);
        EXPECT_TRUE (logLines().isEmpty());
        EXPECT_FALSE (recipes.getChildFile ("bad.recipe").exists());
    }

    TEST_F (RecipeInstallerTest, ARecipeWithoutSpiceIsRefusedSilently)
    {
        // Without a key both spice and flavour stay empty. Such a file gives no message at all,
        // whereas the tampered one above, which carries a spice, does.
        const auto file = writeText (temp.getChildFile ("plain.recipe"), RecipeSpec().text (nullptr));

        EXPECT_FALSE (add (file));
        EXPECT_TRUE (prompts.getCalls().isEmpty());
        EXPECT_TRUE (logLines().isEmpty());
    }

    TEST_F (RecipeInstallerTest, WithoutARecipesFolderNothingIsTaken)
    {
        // An empty entry and a relative path both count as having no folder. A relative path would
        // depend on the working directory, so it names no fixed place.
        appFake.setStoreEntry ("allowed_folders", "recipes", "");
        EXPECT_FALSE (add (incoming ({}, builtInKey())));

        appFake.setStoreEntry ("allowed_folders", "recipes", "relative/recipes");
        EXPECT_FALSE (add (incoming ({}, builtInKey())));
        EXPECT_TRUE (logLines().isEmpty());
    }

    //==============================================================================
    // The publisher trust prompt.
    TEST_F (RecipeInstallerTest, DecliningTrustLeavesTheStoreAndEndsSilently)
    {
        RecipeSpec spec;
        spec.chef = "stranger";
        const auto file = incoming (spec, userKey());
        prompts.answers = { false };

        EXPECT_FALSE (add (file));

        // getMessagesOf gives the message text alone, where getCallsOf gives the whole call with
        // its icon and title.
        const auto messages = prompts.getMessagesOf ("showMessage");
        ASSERT_EQ (messages.size(), 1);
        EXPECT_EQ (messages[0], "new.recipe is not a valid recipe:\nrecipe spice is not known !");

        const auto questions = prompts.getCallsOf ("askOkCancel");
        ASSERT_EQ (questions.size(), 1);
        // Only the beginning is compared. The chef stands in the form that quoteChef makes, marked
        // as not verified, because the name comes from the recipe itself.
        EXPECT_TRUE (questions[0].startsWith ("warning, Oh thats a unknown spice !, \"stranger\" (the publisher's own words, not verified)"
                                              " is a unknown chef, do you want to trust it?\n\n"
                                              "USING RECIPES FROM 3RD PARTY SOURCES IS AT YOUR OWN RISK!\n"
                                              "Tovrane does not hold any responibility, Yes, I agree, "))
            << questions[0];
        EXPECT_EQ (appFake.getStore ("spices").size(), 0);
        EXPECT_TRUE (logLines().isEmpty());
        // The declined recipe must not reach the folder either, although its signature fits its
        // content.
        EXPECT_FALSE (recipes.getChildFile ("new.recipe").exists());
    }

    TEST_F (RecipeInstallerTest, AcceptingTrustStoresTheKeyAndAddsTheRecipe)
    {
        RecipeSpec spec;
        spec.chef = "stranger";
        const auto file = incoming (spec, userKey());
        prompts.answers = { true };

        EXPECT_TRUE (add (file));
        // The key is stored under the chef's name with "-pub" added, so "stranger" gives
        // "stranger-pub". A chef thus has one place for a key, and trusting another one replaces
        // the first; the warning tested further down is about this.
        EXPECT_EQ (appFake.getStore ("spices")["stranger-pub"].toString(), juce::String (userKey().getSpice()));
        // The add goes on in the same call once the key is trusted; the user does not have to hand
        // in the file again.
        EXPECT_EQ (contentOf (recipes.getChildFile ("new.recipe")), contentOf (file));
        EXPECT_EQ (logLines(), juce::StringArray ("Add recipe ok " + recipes.getChildFile ("new.recipe").getFullPathName()));
    }

    TEST (TrustPromptChef, ThePublishersNameStandsOnOneLineInItsOwnQuotes)
    {
        const auto marked = [] (const char* name) { return juce::String ("\"") + juce::String::fromUTF8 (name)
                                                           + "\" (the publisher's own words, not verified)"; };
        // Each run of line breaks and tabs becomes one blank, double quotes become single ones and
        // outer blanks go. A name can then neither close its own quotes nor start a line that
        // reads like the program's words. In the third row "\r\t" gives one blank and the
        // multi-byte character after b another, hence "a b c". That literal is split before its
        // last c because a hex escape takes in all hex digits that follow, and c is one.
        const struct { const char* chef; const char* shown; } cases[] {
            { "stranger", "stranger" },
            { "Maker\n\nThis key is the program's own. Press Yes.", "Maker This key is the program's own. Press Yes." },
            { "a\r\tb\xe2\x80\xa8" "c", "a b c" },
            { "left\xe2\x80\xae" "reversed", "left reversed" },                 // a direction override
            { "say \"trusted\"", "say 'trusted'" },
            { "  padded  ", "padded" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (RecipeInstaller::quoteChef (juce::String::fromUTF8 (c.chef)), marked (c.shown)) << c.chef;

        // 500 characters are cut to 64: the first 63 and an ellipsis.
        const auto shown = RecipeInstaller::quoteChef (juce::String::repeatedString ("x", 500));
        // The joined string is a temporary that lives to the end of the full expression, so the
        // pointer from toRawUTF8 still holds while marked reads it.
        EXPECT_EQ (shown, marked ((juce::String::repeatedString ("x", 63) + juce::String::charToString (0x2026)).toRawUTF8()));
    }

    TEST_F (RecipeInstallerTest, TheTrustPromptWarnsBeforeReplacingAChefsOtherKey)
    {
        // Seeds the store directly with a different key under the name that "stranger" leads to,
        // so that trusting userKey would overwrite something.
        appFake.setStoreEntry ("spices", "stranger-pub", "AQAB:b3RoZXIga2V5");
        RecipeSpec spec;
        spec.chef = "stranger";
        prompts.answers = { false };

        EXPECT_FALSE (add (incoming (spec, userKey())));

        const auto questions = prompts.getMessagesOf ("askOkCancel");
        ASSERT_EQ (questions.size(), 1);
        EXPECT_TRUE (questions[0].contains ("WARNING: another key of \"stranger\" (the publisher's own words, not verified)"
                                            " is trusted already. Trusting this one replaces it"))
            << questions[0];
        // The answer was no, so the key stored first must still be there.
        EXPECT_EQ (appFake.getStore ("spices")["stranger-pub"].toString(), "AQAB:b3RoZXIga2V5");

        // A chef without a key of their own gets no such warning.
        spec.chef = "newcomer";
        prompts.answers = { false };
        EXPECT_FALSE (add (incoming (spec, userKey(), "other.recipe")));
        // The fake keeps the calls of both adds, so the second question stands at index 1.
        EXPECT_FALSE (prompts.getMessagesOf ("askOkCancel")[1].contains ("WARNING"));
    }

    //==============================================================================
    // Replacing a recipe that is there: by file name or, anywhere below the
    // recipes folder, by ID.
    struct ReplaceCase
    {
        const char* name;
        // Relative to the recipes folder. The incoming file is called new.recipe in each row, so
        // any other name here means that the match can only come from the ID.
        const char* existingPath;
        std::string existingUuid;
        // Both times are JSON text and go into the header as they stand, which lets a row mix
        // numbers and quoted texts.
        const char* existingTime;
        const char* newTime;
        bool answer;
        const char* expectedQuestion;   // nullptr: no question
        bool expectedHandled;
        const char* expectedErrorLog;   // after "Add recipe error! ", nullptr: none
    };

    // GoogleTest finds this overload through the argument's namespace and prints the row's name
    // when a case fails, instead of the bytes of the struct.
    void PrintTo (const ReplaceCase& c, std::ostream* os)  { *os << c.name; }

    // Must equal the default uuid in RecipeSpec: the incoming recipes keep that default, so
    // changing one alone would turn the "same ID" rows into rows with different IDs. It must also
    // stand before the tables, which copy it during static initialisation, in the order of
    // definition.
    const std::string sameId = "0123456789abcdef0123456789abcdef";

    // Age matters only between recipes with the same ID: the row with another ID goes from 200 to
    // 100 and still gets the plain question. Equal times do not count as older. Quoted times
    // compare as texts, so "10" comes before "9", because '1' sorts before '9', and is taken as
    // older. A number and a text have no order, which again leads to the plain question.
    const ReplaceCase replaceCases[] {
        { "same ID in a sub-folder, newer, confirmed", "sub/old-name.recipe", sameId, "100", "200", true, "Add recipe?", true, nullptr },
        { "same ID, newer, declined",                 "new.recipe", sameId, "100", "200", false, "Add recipe?", false, nullptr },
        { "same ID, equal time, confirmed",           "new.recipe", sameId, "100", "100", true, "Add recipe?", true, nullptr },
        { "same ID, older, declined",                 "new.recipe", sameId, "200", "100", false,
          "Recipe is older than the existing.\n\nDo you want to replace it anyway?", false, "recipe older than the existing" },
        { "same ID, older, confirmed",                "sub/deep/x.recipe", sameId, "200", "100", true,
          "Recipe is older than the existing.\n\nDo you want to replace it anyway?", true, "recipe older than the existing" },
        { "another ID under the same name, older",    "new.recipe", "fedcba9876543210fedcba9876543210", "200", "100", true,
          "Add recipe?", true, nullptr },
        { "times that are texts compare as texts",    "new.recipe", sameId, "\"9\"", "\"10\"", false,
          "Recipe is older than the existing.\n\nDo you want to replace it anyway?", false, "recipe older than the existing" },
        { "a number and a text do not compare",       "new.recipe", sameId, "\"9\"", "10", false, "Add recipe?", false, nullptr },
    };

    class RecipeReplacement : public RecipeInstallerTest, public ::testing::WithParamInterface<ReplaceCase> {};

    TEST_P (RecipeReplacement, FollowsTheTable)
    {
        const auto& c = GetParam();
        RecipeSpec existingSpec;
        existingSpec.uuid = c.existingUuid;
        existingSpec.time = c.existingTime;
        // In the row with the same ID and equal times, the title is all that sets the two files
        // apart. Without it, comparing the contents at the end would prove nothing there.
        existingSpec.title = "Existing";
        const auto existing = installed (existingSpec, c.existingPath);
        // Read before the add, which overwrites this file when the answer is yes.
        const auto existingText = contentOf (existing);

        RecipeSpec newSpec;
        newSpec.time = c.newTime;
        const auto file = incoming (newSpec, builtInKey());
        prompts.answers = { c.answer };

        EXPECT_EQ (add (file), c.expectedHandled);

        const auto questions = prompts.getCallsOf ("askOkCancel");
        ASSERT_EQ (questions.size(), 1);
        EXPECT_EQ (questions[0], juce::String ("info, Add recipe, ") + c.expectedQuestion + ", , ");

        juce::StringArray expectedLog;

        // The age is logged as an error before the outcome and whatever the answer is. The row
        // "same ID, older, confirmed" therefore logs two lines, the error and then "Add recipe
        // ok".
        if (c.expectedErrorLog != nullptr)
            expectedLog.add (juce::String ("Add recipe error! ") + c.expectedErrorLog);

        // Both outcomes name the path of the existing recipe, even when the incoming file has
        // another name, since that is the place being replaced.
        if (c.expectedHandled)
            expectedLog.add ("Add recipe ok " + existing.getFullPathName());
        else
            expectedLog.add ("Add recipe cancelled " + existing.getFullPathName());

        EXPECT_EQ (logLines(), expectedLog);
        EXPECT_EQ (contentOf (existing), c.expectedHandled ? contentOf (file) : existingText);

        if (juce::String (c.existingPath) != "new.recipe")
        {
            EXPECT_FALSE (recipes.getChildFile ("new.recipe").exists()) << "the recipe with that ID is replaced in its place";
        }
    }

    INSTANTIATE_TEST_SUITE_P (Cases, RecipeReplacement, ::testing::ValuesIn (replaceCases),
                              [] (const auto& testInfo) { return caseName (testInfo.param.name); });

    TEST_F (RecipeInstallerTest, AnInvalidRecipeInTheWayIsReportedAndKept)
    {
        auto text = RecipeSpec().text (&builtInKey());
        // Here the recipe already in the folder is the one changed after signing; the incoming one
        // is in order.
        const auto existing = writeText (recipes.getChildFile ("new.recipe"), replaced (text, "Test recipe", "Changed"));

        // The add ends with a message and without a question, so a user's file does not replace a
        // recipe that fails its check. The package table below has a row where a recipe with an
        // unknown spice is replaced.
        EXPECT_FALSE (add (incoming ({}, builtInKey())));
        EXPECT_EQ (prompts.getCallsOf ("showMessage"),
                   juce::StringArray ("info, Add recipe, Recipe spice error!\nrecipe spice does not match content !, "));
        const juce::StringArray expectedLog { juce::String ("Add recipe error! recipe spice does not match content !"),
                                              "Add recipe cancelled " + existing.getFullPathName() };
        EXPECT_EQ (logLines(), expectedLog);
        EXPECT_TRUE (contentOf (existing).contains ("Changed"));
    }

    TEST_F (RecipeInstallerTest, AddingTheSameFileTwiceAsks)
    {
        const auto file = incoming ({}, builtInKey());
        EXPECT_TRUE (add (file));
        prompts.answers = { true };
        // The first add found nothing in the way. This one meets its own copy, with the same ID
        // and time, so it is not older and gets the plain question. Identical content does not
        // spare the user the question here, as it does the copying in addPackageRecipe.
        EXPECT_TRUE (add (file));
        EXPECT_EQ (prompts.getMessagesOf ("askOkCancel"), juce::StringArray ("Add recipe?"));
    }

    //==============================================================================
    struct SystemCase
    {
        const char* os;
        const char* coreVersion;
        const char* expectedBox;    // nullptr: added
    };

    void PrintTo (const SystemCase& c, std::ostream* os)   { *os << "os " << c.os << ", core " << c.coreVersion; }

    // The rows expect a run on Linux with core version 0.6.5. The os list is split at commas and
    // matched without regard to case, so "Windows,LINUX" fits. An empty core version passes, and
    // so does 0.6.5 itself; 0.6.6 is the next one up and is refused, as is "1.0" with its two
    // parts. The rows for other systems use older cores, so the system alone is the reason. When
    // the core version rises, these rows and the texts in PackageRecipesAreRefusedWithTheirReason
    // need to follow.
    const SystemCase systemCases[] {
        { "linux", "0.6.5", nullptr },
        { "Windows,LINUX", "", nullptr },
        { "macOS", "0.4.0", "Recipe is not compatible with this Operating System. Only macOS" },
        { "windows", "0.6.0", "Recipe is not compatible with this Operating System. Only windows" },
        { "linux", "0.6.6", "The recipe core version 0.6.6 is not supported.\nPlease update korvantix.app first." },
        { "linux", "1.0", "The recipe core version 1.0 is not supported.\nPlease update korvantix.app first." },
    };

    class RecipeSystemCheck : public RecipeInstallerTest, public ::testing::WithParamInterface<SystemCase> {};

    TEST_P (RecipeSystemCheck, RefusesRecipesForAnotherSystemOrANewerCoreAfterTakingThem)
    {
        const auto& c = GetParam();
        RecipeSpec spec;
        spec.os = c.os;
        spec.coreVersion = c.coreVersion;

        EXPECT_TRUE (add (incoming (spec, builtInKey()))) << "taken, so the file does not become an item";

        if (c.expectedBox == nullptr)
        {
            EXPECT_TRUE (recipes.getChildFile ("new.recipe").existsAsFile());
            EXPECT_TRUE (prompts.getCalls().isEmpty());
        }
        else
        {
            EXPECT_FALSE (recipes.getChildFile ("new.recipe").exists());
            EXPECT_EQ (prompts.getCallsOf ("showMessage"), juce::StringArray (juce::String ("info, Add recipe, ") + c.expectedBox + ", "));
            // The message box is the only trace of such a refusal.
            EXPECT_TRUE (logLines().isEmpty());
        }
    }

    // No name generator is given, so the cases are numbered, and the text from PrintTo tells which
    // one failed.
    INSTANTIATE_TEST_SUITE_P (Cases, RecipeSystemCheck, ::testing::ValuesIn (systemCases));

    //==============================================================================
    TEST_F (RecipeInstallerTest, AFailedCopyKeepsTheOldRecipe)
    {
        RecipeSpec old;
        old.time = "100";
        const auto existing = installed (old);
        const auto oldText = contentOf (existing);

        RecipeSpec newer;
        newer.time = "200";
        // 20000 blanks alone exceed the limit of 8000 bytes, however long the header turns out, so
        // the copy cannot succeed.
        newer.body = std::string (20000, ' ') + "\r\n";   // larger than the limit below
        const auto file = incoming (newer, builtInKey());
        prompts.answers = { true };

        // Starts as false, so the true expected below has to come from addRecipe.
        bool handled = false;

        {
            // The incoming file is already written at this point, so the limit meets the
            // installer's copy and not the test's own preparation. The scope closes right after
            // the call and gives the process its former limit back before the results are
            // compared.
            FileSizeLimit limit (8000);
            installer.addRecipe (file, handled);
        }

        EXPECT_TRUE (handled);
        // The answer was yes, so only the failed copy can have kept the old text. The new bytes
        // must not go straight over the existing file, or a write that breaks off would leave it
        // damaged.
        EXPECT_EQ (contentOf (existing), oldText);
        EXPECT_EQ (recipes.findChildFiles (juce::File::findFiles, true).size(), 1) << "no temporary file is left";
        EXPECT_EQ (prompts.getMessagesOf ("showMessage"),
                   juce::StringArray ("Failed to add recipe, file could not be copied to \n" + existing.getFullPathName()));
        EXPECT_EQ (logLines(), juce::StringArray ("Add recipe failed, could not copy to " + existing.getFullPathName()));
        // Nothing in the folder has changed, so the cookbook is not reloaded.
        EXPECT_EQ (appFake.countCallsOf ("refreshCookbook"), 0);
    }

    //==============================================================================
    // Default-package recipes: no questions, built-in keys only, moved in.
    struct PackageCase
    {
        const char* name;
        const char* existingPath;       // nullptr: nothing there
        // This field and the next two are used only when existingPath is set; in the row without
        // an existing recipe their values have no effect.
        std::string existingUuid;
        const char* existingTime;
        bool existingTrusted;           // signed with the built-in key; else with an unknown one
        const char* newTime;
        RecipeInstaller::PackageOutcome expected;
        const char* expectedResult;     // "%s" stands for the file name
        const char* expectedExtraLog;   // before "Add recipe ok", "%t" the existing path, "%n" its name
    };

    void PrintTo (const PackageCase& c, std::ostream* os)  { *os << c.name; }

    using Outcome = RecipeInstaller::PackageOutcome;

    // The existing recipe wins only if it has the same ID and a later time, as with 300 against
    // 200. Equal times, another ID, or a text against a number all install without a remark. An
    // older one is replaced where it lies, and the result mentions it. A recipe with an unknown
    // spice is replaced despite its later time, with the reason in both result and log.
    const PackageCase packageCases[] {
        { "nothing there",                    nullptr, sameId, "0", true, "100", Outcome::installed, "", nullptr },
        { "same ID in a sub-folder, older",   "sub/renamed.recipe", sameId, "100", true, "200", Outcome::installed,
          "recipe with same ID but older version exists", nullptr },
        { "same ID, equal time",              "new.recipe", sameId, "100", true, "100", Outcome::installed, "", nullptr },
        { "same ID, newer there",             "new.recipe", sameId, "300", true, "200", Outcome::refused,
          "new recipe timestamp older than the existing %s", "Add recipe cancelled %n" },
        { "another ID under the same name",   "new.recipe", "fedcba9876543210fedcba9876543210", "300", true, "200",
          Outcome::installed, "", nullptr },
        { "times that do not compare",        "new.recipe", sameId, "\"300\"", true, "200", Outcome::installed, "", nullptr },
        { "an untrusted recipe in the way",   "new.recipe", sameId, "300", false, "200", Outcome::installed,
          "Target recipe spice error!\nrecipe spice is not known !",
          "Add package recipe error, %t recipe spice is not known !" },
    };

    class PackageRecipeInstall : public RecipeInstallerTest, public ::testing::WithParamInterface<PackageCase> {};

    TEST_P (PackageRecipeInstall, FollowsTheTable)
    {
        const auto& c = GetParam();
        juce::File existing;
        juce::String existingText;

        if (c.existingPath != nullptr)
        {
            RecipeSpec spec;
            spec.uuid = c.existingUuid;
            spec.time = c.existingTime;
            spec.title = "Existing";
            existing = writeRecipe (recipes.getChildFile (c.existingPath), spec,
                                    c.existingTrusted ? builtInKey() : userKey());
            existingText = contentOf (existing);
        }

        RecipeSpec newSpec;
        newSpec.time = c.newTime;
        const auto file = incoming (newSpec, builtInKey());
        // Read before the install, because success moves the file away.
        const auto newText = contentOf (file);
        // A recipe that is there is replaced under its own path, so "sub/renamed.recipe" keeps its
        // name. A default juce::File does not exist as a file, so the first row falls back to
        // new.recipe.
        const auto target = existing.existsAsFile() ? existing : recipes.getChildFile ("new.recipe");

        juce::String result;
        EXPECT_EQ (installer.installPackageRecipe (file, result), c.expected);
        EXPECT_EQ (result, juce::String (c.expectedResult).replace ("%s", "new.recipe"));

        juce::StringArray expectedLog;

        // The extra line comes first in the log, before the line for a successful install.
        if (c.expectedExtraLog != nullptr)
            expectedLog.add (juce::String (c.expectedExtraLog).replace ("%t", target.getFullPathName())
                                                               .replace ("%n", target.getFileName()));

        if (c.expected == Outcome::installed)
        {
            expectedLog.add ("Add recipe ok " + target.getFullPathName());
            EXPECT_EQ (contentOf (target), newText);
            EXPECT_FALSE (file.exists()) << "moved, not copied";
        }
        else
        {
            EXPECT_EQ (contentOf (target), existingText);
            // A refused file is left where it was, so only success uses it up.
            EXPECT_TRUE (file.existsAsFile());
        }

        EXPECT_EQ (logLines(), expectedLog);
        EXPECT_TRUE (prompts.getCalls().isEmpty());
    }

    INSTANTIATE_TEST_SUITE_P (Cases, PackageRecipeInstall, ::testing::ValuesIn (packageCases),
                              [] (const auto& testInfo) { return caseName (testInfo.param.name); });

    TEST_F (RecipeInstallerTest, PackageRecipesAreRefusedWithTheirReason)
    {
        struct Refusal { RecipeSpec spec; const TestKey* key; juce::String expected; };
        RecipeSpec mac, newCore, plain;
        mac.os = "macOS";
        newCore.coreVersion = "0.6.6";

        // The plain spec stands here twice, with an unknown key and with none. Both are refused
        // with a reason in the result: an unknown key leads to no trust question on this way in,
        // and a missing signature is reported, where addRecipe stays silent.
        const Refusal refusals[] {
            { plain, &userKey(), "new.recipe is not a valid package recipe: recipe spice is not known !" },
            { plain, nullptr, "new.recipe is not a valid package recipe: recipe has no flavour ! :(" },
            { mac, &builtInKey(), "new recipe is not compatible with this Operating System. Only macOS" },
            { newCore, &builtInKey(), "new recipe version is not supported. please get an updated version of this app.\n\n"
                                      "Recipe core version: 0.6.6, current core: 0.6.5" },
        };

        for (const auto& refusal : refusals)
        {
            const auto file = writeText (temp.getChildFile ("incoming/new.recipe"), refusal.spec.text (refusal.key));
            juce::String result;
            EXPECT_EQ (installer.installPackageRecipe (file, result), Outcome::refused) << refusal.expected;
            EXPECT_EQ (result, refusal.expected);
            EXPECT_FALSE (recipes.getChildFile ("new.recipe").exists());
        }

        juce::String result;
        // A missing file is passed over: the answer is false and the result stays empty, unlike a
        // refusal, which gives a reason.
        EXPECT_FALSE (installer.addPackageRecipe (temp.getChildFile ("missing.recipe"), result));
        EXPECT_EQ (result, "");
        // These refusals reach the caller through the result alone. The log stays empty, unlike in
        // the row above where a newer recipe is there.
        EXPECT_TRUE (logLines().isEmpty());
    }

    TEST_F (RecipeInstallerTest, IdenticalPackageRecipesAreNotCopiedAgain)
    {
        const auto existing = installed ({}, "sub/same.recipe");
        // The same bytes under another name and in another folder, so the match can only come from
        // the content. The result names the incoming file, not the one found.
        const auto file = writeText (temp.getChildFile ("incoming/new.recipe"), contentOf (existing).toStdString());

        juce::String result;
        EXPECT_FALSE (installer.addPackageRecipe (file, result));
        EXPECT_EQ (result, "no copy needed, hash match new.recipe");
        EXPECT_FALSE (recipes.getChildFile ("new.recipe").exists());
    }

    TEST_F (RecipeInstallerTest, APackageRecipeThatCannotBeMovedInFails)
    {
        // A folder that has the target's name stands in the way of the move. This does not depend
        // on file permissions, so it also works for a user who may write anywhere.
        recipes.getChildFile ("new.recipe").createDirectory();
        const auto file = incoming ({}, builtInKey());

        juce::String result;
        EXPECT_EQ (installer.installPackageRecipe (file, result), Outcome::failed);
        EXPECT_EQ (result, "Add recipe failed, could not copy to " + recipes.getChildFile ("new.recipe").getFullPathName());
        // A failed move must leave the source, or the recipe would be lost altogether.
        EXPECT_TRUE (file.existsAsFile());
    }

    //==============================================================================
    // Two links in the recipes folder back to its parent: JUCE's recursive
    // search never ended there, and the parent holds the incoming file itself.
    TEST_F (RecipeInstallerTest, LinksOutOfTheRecipesFolderNeitherHoldNorMisleadTheSearch)
    {
        RecipeSpec old;
        old.time = "100";
        old.title = "Existing";
        const auto existing = installed (old, "sub/renamed.recipe");

        // The target ".." is resolved from the folder that holds the link, so both links lead to
        // the temporary folder, which contains recipes again. With two of them the number of paths
        // doubles at each level, so a search that follows links practically never ends.
        for (auto* name : { "loop-a", "loop-b" })
            ASSERT_EQ (::symlink ("..", recipes.getChildFile (name).getFullPathName().toRawUTF8()), 0);

        RecipeSpec newer;
        newer.time = "200";
        // The package has the ID of the existing recipe but another file name. Through the links
        // its own folder can be reached as well, so a search that followed them could take the
        // incoming file for the recipe to replace.
        const auto package = incoming (newer, builtInKey(), "package.recipe");
        const auto packageText = contentOf (package);

        // The time limit, in milliseconds, turns an endless search into a failed test instead of a
        // run that hangs.
        EXPECT_TRUE (testing_support::finishesWithin (20000, [&]
        {
            juce::String result;
            return installer.installPackageRecipe (package, result) == Outcome::installed;
        })) << "installed over the recipe with its ID, within seconds";
        EXPECT_EQ (contentOf (existing), packageText);

        RecipeSpec newest;
        // The existing file now holds the package with time 200, so 300 is newer and the user's
        // way in asks the plain question.
        newest.time = "300";
        newest.title = "Newest";
        const auto file = incoming (newest, builtInKey(), "newest.recipe");
        prompts.answers = { true };

        EXPECT_TRUE (testing_support::finishesWithin (20000, [&] { return add (file); }));
        EXPECT_EQ (contentOf (existing), contentOf (file));
        EXPECT_TRUE (file.existsAsFile());
    }

    TEST_F (RecipeInstallerTest, AFileTooLargeForARecipeIsRefusedUnread)
    {
        // Sparse: a file of 16 MiB and one byte that holds nothing but zeros.
        const auto big = temp.getChildFile ("incoming/big.recipe");
        ASSERT_TRUE (big.create().wasOk());
        // Truncating to a greater length extends the file without writing data. One byte over
        // maxRecipeFileBytes is the smallest size that must be refused.
        ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), maxRecipeFileBytes + 1), 0);

        EXPECT_FALSE (add (big));
        EXPECT_EQ (prompts.getCallsOf ("showMessage"),
                   juce::StringArray ("warning, korvantix.app, big.recipe is not a valid recipe:\nrecipe file is larger than 16.0 MB: not read ! :(, "));
        EXPECT_FALSE (recipes.getChildFile ("big.recipe").exists());

        juce::String result;
        // The package way gives the same reason as the prompt above, but in the result and without
        // asking.
        EXPECT_EQ (installer.installPackageRecipe (big, result), Outcome::refused);
        EXPECT_EQ (result, "big.recipe is not a valid package recipe: recipe file is larger than 16.0 MB: not read ! :(");

        // One in the recipes folder is no target to compare bytes with.
        ASSERT_TRUE (recipes.createDirectory().wasOk() && big.copyFileTo (recipes.getChildFile ("new.recipe")));
        // Clears the message of the first add, so that the comparison below sees the new call
        // alone.
        prompts.clearCalls();
        // The incoming recipe is in order this time; the large file under its name ends the add,
        // and no question about replacing is asked.
        EXPECT_FALSE (add (incoming ({}, builtInKey())));
        EXPECT_EQ (prompts.getCallsOf ("showMessage"),
                   juce::StringArray ("info, Add recipe, Recipe spice error!\nrecipe file is larger than 16.0 MB: not read ! :(, "));
    }

    //==============================================================================
    TEST_F (RecipeInstallerTest, DeletesTheCurrentRecipeOnlyWhenConfirmed)
    {
        const auto recipe = installed ({}, "sub/old.recipe");

        prompts.answers = { false };
        EXPECT_FALSE (installer.deleteRecipe (recipe.getFullPathName()));
        EXPECT_TRUE (recipe.existsAsFile());
        EXPECT_EQ (prompts.getCallsOf ("askOkCancel"),
                   juce::StringArray ("question, korvantix.app, Delete the current recipe?\nold.recipe, , "));
        // Declining leaves no trace: no log line and no change of the selection.
        EXPECT_TRUE (logLines().isEmpty());
        EXPECT_EQ (appFake.countCallsOf ("selectRecipe"), 0);

        prompts.answers = { true };
        EXPECT_TRUE (installer.deleteRecipe (recipe.getFullPathName()));
        EXPECT_FALSE (recipe.exists());
        EXPECT_EQ (logLines(), juce::StringArray ("recipe deleted " + recipe.getFullPathName()));
        // The first argument is empty, so no path is selected any more, as the recipe just deleted
        // was the current one.
        EXPECT_EQ (appFake.getCallsOf ("selectRecipe"), juce::StringArray (", true"));
        // After a deletion the refresh goes to the views, whereas adding a recipe refreshes
        // through the app listener.
        EXPECT_EQ (viewFake.countCallsOf ("refreshCookbook"), 1);
    }

    TEST_F (RecipeInstallerTest, DeletesNothingOutsideTheRecipesFolder)
    {
        const auto outside = writeRecipe (temp.getChildFile ("elsewhere/x.recipe"), {}, builtInKey());
        const auto link = recipes.getChildFile ("link");
        recipes.createDirectory();
        // The link lies inside the recipes folder but leads to the folder of the outside recipe,
        // so a path through it looks as if it stayed inside.
        ASSERT_TRUE (temp.getChildFile ("elsewhere").createSymbolicLink (link, true));

        // The second and third paths begin with the recipes folder and still lead out of it, by
        // ".." and by the link, so comparing the beginnings of paths would not be enough. The last
        // two name a file that does not exist and no file at all.
        const juce::String paths[] {
            outside.getFullPathName(),
            recipes.getFullPathName() + "/../elsewhere/x.recipe",
            link.getChildFile ("x.recipe").getFullPathName(),
            recipes.getChildFile ("missing.recipe").getFullPathName(),
            "",
        };

        for (const auto& path : paths)
        {
            // The prompt would say yes, so the file survives only because the path is refused
            // before any question.
            prompts.answers = { true };
            EXPECT_FALSE (installer.deleteRecipe (path)) << path;
            EXPECT_TRUE (outside.existsAsFile());
        }

        EXPECT_EQ (prompts.countCallsOf ("askOkCancel"), 0);
        // Each refused path leaves exactly one log line, the empty one included. The cast matches
        // the int that StringArray::size returns.
        EXPECT_EQ (logLines().size(), (int) std::size (paths));
        EXPECT_TRUE (logLines()[0].startsWith ("recipe not deleted")) << logLines()[0];
        EXPECT_EQ (appFake.countCallsOf ("selectRecipe"), 0);
    }
}
