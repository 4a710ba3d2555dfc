// A recipe file's name is only a name wherever it is joined to a folder: the
// run's output, content and temp folders, the cover, the copy that adding
// makes, the package's entries. JUCE's getChildFile would read a leading "~"
// as the home folder, or leave the path relative to the working folder.

#include <gtest/gtest.h>

#include "recipes/CoverFetcher.h"
#include "recipes/RecipeInstaller.h"
#include "recipes/RecipePackageSync.h"
#include "recipes/RecipeRunEnvironment.h"
#include "support/FakeAppListener.h"
#include "support/FakePrompts.h"
#include "support/FakeViews.h"
#include "support/TestEnvironment.h"
#include "RecipeFixtures.h"

namespace
{
    using namespace recipes_testing;

    // Names JUCE reads as the home folder, as another user's, or as relative.
    const char* const tildeNames[] { "~", "~x", "~$y", "~.hidden" };

    /** The working folder moved to a fresh folder for the object's lifetime,
        so that a file that lands "relative" shows there. */
    class ScopedWorkingFolder
    {
    public:
        explicit ScopedWorkingFolder (const juce::File& folder)   { folder.setAsCurrentWorkingDirectory(); }
        ~ScopedWorkingFolder()                                    { previous.setAsCurrentWorkingDirectory(); }

    private:
        // Member initialisers run before the constructor's body, so this reads the folder that was
        // current before the body asks for the change.
        const juce::File previous = juce::File::getCurrentWorkingDirectory();
    };

    class TildeNames : public ::testing::Test
    {
    protected:
        TildeNames()
        {
            // Each key doubles as the folder's name below data. Only "recipes" is created here;
            // the other three are just registered as paths.
            for (auto* key : { "recipes", "output", "content", "temp" })
                appFake.setStoreEntry ("allowed_folders", key, data.getChildFile (key).getFullPathName());

            appFake.dataFolder = data.getFullPathName();   // where the package sync stages
            // EXPECT and not ASSERT, because googletest's fatal assertions return from the
            // function and cannot be used in a constructor.
            EXPECT_TRUE (data.getChildFile ("recipes").createDirectory().wasOk());
            EXPECT_TRUE (working.createDirectory().wasOk());
            app.add (&appFake);
            views.add (&viewFake);
        }

        // Neither the home nor the working folder holds anything but what the test put there.
        void expectNothingStrayed()
        {
            EXPECT_EQ (testing_support::listTree (working), juce::StringArray());
            EXPECT_EQ (testing_support::listTree (home.getHome()), juce::StringArray());
        }

        testing_support::TemporaryHome home;
        testing_support::TemporaryFolder place;
        const juce::File data = place.getChildFile ("data");
        const juce::File working = place.getChildFile ("working");
        ScopedWorkingFolder workingFolder { working };
        testing_support::FakeAppListener appFake;
        ListenerArray<AppListener> app;
        testing_support::FakeInterfaceUserListener viewFake;
        ListenerArray<InterfaceUserListener> views;
        testing_support::FakeAlertPrompt prompts;
        const TestKey& key = getTestKeys().builtIn;
        // Declared last because members are initialised in order of declaration, and this one uses
        // app, views, prompts and key.
        RecipeInstaller installer { app, views, prompts, { juce::String (key.getSpice()) } };
    };
}

TEST_F (TildeNames, TheRunsFoldersAndTheCoverStayBelowTheirFolders)
{
    for (auto* name : tildeNames)
    {
        SCOPED_TRACE (name);
        // The path is put together as text because getChildFile would apply the very reading of
        // "~" under test. An absolute path with "~x.recipe" at its end keeps the tilde as a plain
        // character.
        const auto recipe = writeRecipe (juce::File (place.getFolder().getFullPathName() + "/" + name + ".recipe"), {}, key);

        RecipeRunEnvironment environment;
        bool spiceUnknown = false;
        juce::String recipeId;
        juce::var header;
        // An empty result means that the recipe was accepted. The key that signed it is handed in
        // as the last argument, so no stored key is needed.
        EXPECT_EQ (buildRunEnvironment (app, {}, environment, getRecipeName (recipe.getFullPathName()), recipe.getFullPathName(),
                                        recipe.loadFileAsString(), spiceUnknown, recipeId, header, { juce::String (key.getSpice()) }),
                   "");

        const auto folders = juce::JSON::parse (environment.foldersText);

        // The expected paths are joined as text too. With getChildFile on this side, both sides
        // could share the same mistake and still agree.
        for (auto* folder : { "output", "content", "temp" })
            EXPECT_EQ (folders[folder].toString(), data.getChildFile (folder).getFullPathName() + "/" + name) << folder;

        // The test puts no cover there, so what is checked is the path that comes back and not a
        // file.
        EXPECT_EQ (CoverFetcher::findCoverFile (data.getChildFile ("content").getFullPathName(), recipe.getFullPathName()).getFullPathName(),
                   data.getChildFile ("content").getFullPathName() + "/" + name + "/asset.png");
    }

    expectNothingStrayed();
}

TEST_F (TildeNames, AnAddedRecipeIsCopiedIntoTheRecipesFolderUnderItsName)
{
    int n = 0;

    for (auto* name : tildeNames)
    {
        SCOPED_TRACE (name);
        RecipeSpec spec;
        // Every recipe gets an ID of its own, padded to the 32 characters of an ID: the second
        // name has 31 zeros and a 2.
        spec.uuid = juce::String (++n).paddedLeft ('0', 32).toStdString();
        // The source lies in "incoming", outside the recipes folder, so a file found at the target
        // must have been put there by addRecipe.
        const auto file = writeRecipe (juce::File (place.getChildFile ("incoming").getFullPathName() + "/" + name + ".recipe"), spec, key);

        bool handled = false;
        installer.addRecipe (file, handled);

        const auto target = data.getFullPathName() + "/recipes/" + name + ".recipe";
        EXPECT_TRUE (handled);
        // A missing target would load as an empty string and differ from the signed text, so this
        // also proves that the copy exists.
        EXPECT_EQ (juce::File (target).loadFileAsString(), file.loadFileAsString());
        EXPECT_EQ (appFake.getLogLines().joinIntoString ("\n"), "Add recipe ok " + target);
        // The log is compared as a whole, so the lines for one name must be gone before the next
        // name is added.
        appFake.clearCalls();
    }

    expectNothingStrayed();
}

TEST_F (TildeNames, ThePackagesEntriesAreExtractedAndInstalledUnderTheirNames)
{
    juce::ZipFile::Builder builder;
    juce::StringArray expected;
    int n = 0;

    for (auto* name : tildeNames)
    {
        RecipeSpec spec;
        spec.uuid = juce::String (++n).paddedLeft ('0', 32).toStdString();
        const auto text = spec.text (&key);
        // The stream keeps its own copy of the bytes (the true). The builder reads its entries
        // only in writeToStream, after the loop, when text no longer exists. The builder also
        // takes over the stream and deletes it.
        builder.addEntry (new juce::MemoryInputStream (text.data(), text.size(), true), 9,
                          juce::String (name) + ".recipe", juce::Time (2025, 0, 1, 12, 0));
        expected.add (juce::String (name) + ".recipe");
    }

    juce::MemoryOutputStream archive;
    builder.writeToStream (archive, nullptr);
    EXPECT_TRUE (RecipePackageSync::sync (app, installer, archive.getData(), archive.getDataSize()));

    // The names were added in the order of tildeNames, but the folder listing is compared in
    // sorted order. Case-sensitive sorting goes by character code and gives "~$y.recipe",
    // "~.hidden.recipe", "~.recipe", "~x.recipe".
    expected.sort (false);
    // The full listing is compared, so an entry under a wrong name or an extra file fails the test
    // just as a missing one does.
    EXPECT_EQ (testing_support::listTree (data.getChildFile ("recipes")), expected);
    EXPECT_EQ (testing_support::listTree (data.getChildFile ("temp/recipes")), juce::StringArray())
        << "every extracted entry was moved in";
    expectNothingStrayed();
}
