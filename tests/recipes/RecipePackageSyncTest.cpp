/*
 * Runs the package sync against fake listeners and a temporary folder, and checks the archive of
 * recipes compiled into the program. The first group builds small zip archives in memory, signs
 * their recipes with a test key, and follows a pass from the archive through the installer to the
 * recipes folder, the log and the stored "recipe_package_hash". That hash is the state which links
 * one pass to the next: stored, it lets a later start skip the work, and left out, it makes the
 * next start try again. The second group reads the built-in archive entry by entry, then installs
 * it with the program's own keys.
 */
#include <gtest/gtest.h>

#include "app/VersionCompare.h"
#include "recipes/DefaultRecipePackage.h"
#include "recipes/RecipeFile.h"
#include "recipes/RecipePackageSync.h"
#include "support/FakeAppListener.h"
#include "support/FakePrompts.h"
#include "support/FakeViews.h"
#include "support/TestEnvironment.h"
#include "RecipeFixtures.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    using namespace recipes_testing;
    using testing_support::FakeAlertPrompt;
    using testing_support::FakeAppListener;
    using testing_support::FakeInterfaceUserListener;
    using testing_support::TemporaryFolder;

    const TestKey& builtInKey()  { return getTestKeys().builtIn; }

    // One file of a test archive. Entries are kept in a vector because their order becomes the
    // order in the archive, on which the tests of stopped passes and of log lines depend.
    struct Entry
    {
        juce::String name;
        std::string text;
    };

    // Builds a zip in memory from the entries, in their order. The names go in as given, even
    // "../x" or "/x", so tests can make archives that the sync has to turn down.
    juce::MemoryBlock makeArchive (const std::vector<Entry>& entries)
    {
        juce::ZipFile::Builder builder;

        // Each stream copies its text (the last argument, true) and the builder then owns the
        // stream. The fixed time (months count from 0, so January) keeps the bytes, and so the
        // package hash, from changing with the moment the test runs.
        for (const auto& entry : entries)
            builder.addEntry (new juce::MemoryInputStream (entry.text.data(), entry.text.size(), true), 9,
                              entry.name, juce::Time (2025, 0, 1, 12, 0));

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    // Makes a recipe whose ID follows from the number: 24 is "18" in hex, padded with zeros on the
    // left to 32 digits. The same number gives the same ID, which is how a test makes a second
    // edition of a recipe.
    RecipeSpec recipeNumbered (int n)
    {
        RecipeSpec spec;
        spec.uuid = juce::String::toHexString (n).paddedLeft ('0', 32).toStdString();
        spec.title = "Recipe " + std::to_string (n);
        return spec;
    }

    // Members are initialised in the order they are declared: the paths need the temporary folder,
    // and the installer needs the listener arrays and the prompts. Keep that order when adding to
    // them.
    class RecipePackageSyncTest : public ::testing::Test
    {
    protected:
        // Registers where the recipes and temp folders are, but creates neither of them here. A
        // test that puts a file there before the first sync has to create the folder itself.
        RecipePackageSyncTest()
        {
            appFake.setStoreEntry ("allowed_folders", "recipes", recipes.getFullPathName());
            appFake.setStoreEntry ("allowed_folders", "temp", tempFolder.getFullPathName());
            appFake.dataFolder = dataFolder.getFullPathName();
            app.add (&appFake);
            views.add (&viewFake);
        }

        /** What the sync leaves in the data folder besides the recipes: nothing. */
        juce::StringArray leftInDataFolder() const
        {
            juce::StringArray names;

            // The names are relative to the data folder. Matching the exact name or the name with
            // a slash keeps look-alikes in the result: "recipes/one.recipe" is passed over, while
            // "recipes-old" would be reported.
            for (const auto& name : testing_support::listTree (dataFolder))
                if (! (name == "recipes" || name.startsWith ("recipes/") || name == "temp" || name.startsWith ("temp/")))
                    names.add (name);

            return names;
        }

        // The result tells whether a pass was made, not whether it succeeded: a pass that extracts
        // nothing, fails on an entry or is stopped still gives true. Check the stored hash to
        // learn whether the package counts as done.
        bool sync (const juce::MemoryBlock& archive)
        {
            return RecipePackageSync::sync (app, installer, archive.getData(), archive.getSize());
        }

        juce::String hashOf (const juce::MemoryBlock& archive) const
        {
            return RecipePackageSync::getPackageHash (archive.getData(), archive.getSize());
        }

        // Lists files of every kind, so a stray one shows up too, but not folders. The paths are
        // relative to the recipes folder, and they are sorted because a folder search promises no
        // order.
        juce::StringArray recipeNames (bool recursive = false) const
        {
            juce::StringArray names;

            for (const auto& file : recipes.findChildFiles (juce::File::findFiles, recursive, "*"))
                names.add (file.getRelativePathFrom (recipes));

            names.sort (false);
            return names;
        }

        // Two recipes that install here and a third for macOS alone, which is refused. Tests that
        // stop after the first entry rely on "one.recipe" coming first.
        std::vector<Entry> threeRecipes() const
        {
            RecipeSpec mac = recipeNumbered (3);
            mac.os = "macOS";
            return { { "one.recipe", recipeNumbered (1).text (&builtInKey()) },
                     { "two.recipe", recipeNumbered (2).text (&builtInKey()) },
                     { "mac-only.recipe", mac.text (&builtInKey()) } };
        }

        TemporaryFolder temp;
        juce::File dataFolder = temp.getChildFile ("data");
        juce::File recipes = temp.getChildFile ("data/recipes");
        juce::File tempFolder = temp.getChildFile ("data/temp");
        FakeAppListener appFake;
        ListenerArray<AppListener> app;
        FakeInterfaceUserListener viewFake;
        ListenerArray<InterfaceUserListener> views;
        FakeAlertPrompt prompts;
        // The installer is given the spice of the test key, so that recipes signed with
        // builtInKey() pass its verification.
        RecipeInstaller installer { app, views, prompts, { juce::String (builtInKey().getSpice()) } };
    };

    TEST_F (RecipePackageSyncTest, TheHashIsTheSha256OfTheWholeBlock)
    {
        // The array holds four bytes, the last being the terminating zero. Passing 3 leaves that
        // one out, so the result is the well-known SHA-256 value for "abc".
        const char bytes[] = "abc";
        EXPECT_EQ (RecipePackageSync::getPackageHash (bytes, 3),
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }

    TEST_F (RecipePackageSyncTest, AFirstStartInstallsThePackageAndStoresItsHash)
    {
        const auto archive = makeArchive (threeRecipes());

        EXPECT_TRUE (sync (archive));
        EXPECT_EQ (recipeNames(), juce::StringArray ({ "one.recipe", "two.recipe" }));
        // The hash is stored although the macOS recipe was refused: a recipe for another system is
        // not a failure, and holding the hash back would repeat the pass at each start.
        EXPECT_EQ (appFake.getSettingValue ("recipe_package_hash"), hashOf (archive));
        EXPECT_FALSE (tempFolder.getChildFile ("recipes").exists()) << "a recipe's temp folder is not the sync's";
        EXPECT_EQ (leftInDataFolder(), juce::StringArray()) << "extracted files are moved in or removed with their folder";

        const juce::StringArray expectedLog {
            "Add recipe ok " + recipes.getChildFile ("one.recipe").getFullPathName(),
            "Add recipe ok " + recipes.getChildFile ("two.recipe").getFullPathName(),
            "new recipe is not compatible with this Operating System. Only macOS"
        };
        // Compares the whole log, so the order of the lines must follow the archive and one extra
        // line fails the test.
        EXPECT_EQ (appFake.getLogLines(), expectedLog);
        EXPECT_TRUE (prompts.getCalls().isEmpty());
    }

    TEST_F (RecipePackageSyncTest, WithoutTheApplicationsDataFolderNothingIsExtracted)
    {
        // The package is unpacked in the data folder the application holds,
        // never in one worked out again (here the temporary home's).
        testing_support::TemporaryHome home;
        appFake.dataFolder = {};

        EXPECT_TRUE (sync (makeArchive (threeRecipes())));
        EXPECT_EQ (recipeNames(), juce::StringArray());
        EXPECT_FALSE (appFake.hasSetting ("recipe_package_hash")) << "tried again at the next start";
        EXPECT_EQ (testing_support::listTree (home.getDataFolder()), juce::StringArray());
        EXPECT_TRUE (appFake.getLogLines().joinIntoString ("\n").contains ("recipe package not extracted: cannot open the data folder"))
            << appFake.getLogLines().joinIntoString ("\n");
    }

    TEST_F (RecipePackageSyncTest, AHeaderNestedDeeplyInTheFolderIsPassedOverAtEveryStep)
    {
        // The sync reads the header of every recipe in the folder to find
        // the one with a package recipe's ID; a header deeper than the
        // parser's recursion must not take the program down at each start.
        const auto deepText = "header={\"title\":\"deep\",\"uuid\":" + std::string (40'000, '[') + std::string (40'000, ']')
                            + "\n};\nfunction main() {}\n";
        recipes.getChildFile ("sub").createDirectory();

        for (auto* name : { "deep.recipe", "sub/deep.recipe" })
            ASSERT_TRUE (recipes.getChildFile (name).replaceWithData (deepText.data(), deepText.size()));

        EXPECT_TRUE (sync (makeArchive (threeRecipes())));
        // Both deep files stay where they were and the two recipes for this system are added
        // beside them: an unreadable header neither matches an ID nor ends the search.
        EXPECT_EQ (recipeNames (true), juce::StringArray ({ "deep.recipe", "one.recipe", "sub/deep.recipe", "two.recipe" }));
        EXPECT_EQ (recipes.getChildFile ("deep.recipe").getSize(), (juce::int64) deepText.size());

        // Adding it names the fault, and installs nothing.
        appFake.clearCalls();
        bool handled = false;
        // The source is the copy in the sub-folder. Had it been installed, it would have been
        // moved over "deep.recipe" and the four files would be three.
        installer.addRecipe (recipes.getChildFile ("sub/deep.recipe"), handled);
        EXPECT_EQ (recipeNames (true).size(), 4);
        EXPECT_FALSE (appFake.getLogLines().joinIntoString ("\n").contains ("Add recipe ok"));
        EXPECT_EQ (RecipeVerifier::findRecipeFileFault (recipes.getChildFile ("deep.recipe")), RecipeVerifier::unreadableHeader);
    }

    TEST_F (RecipePackageSyncTest, TheSamePackageIsNotInstalledAgain)
    {
        const auto archive = makeArchive (threeRecipes());
        ASSERT_TRUE (sync (archive));

        // The user's own change to an installed recipe stays.
        const auto one = recipes.getChildFile ("one.recipe");
        one.appendText ("// mine\r\n");
        const auto changed = one.loadFileAsString();
        // Drops the calls of the first sync, so that the empty log and the zero count below speak
        // of the second one alone.
        appFake.clearCalls();

        EXPECT_FALSE (sync (archive));
        EXPECT_EQ (one.loadFileAsString(), changed);
        EXPECT_TRUE (appFake.getLogLines().isEmpty());
        EXPECT_EQ (appFake.countCallsOf ("setSetting"), 0);

        // The stored hash compares ignoring case.
        appFake.setSettingValue ("recipe_package_hash", hashOf (archive).toUpperCase());
        EXPECT_FALSE (sync (archive));
    }

    TEST_F (RecipePackageSyncTest, AnotherPackageOrAnEmptyFolderInstallsAgain)
    {
        const auto archive = makeArchive (threeRecipes());
        ASSERT_TRUE (sync (archive));

        // The same package, with the recipes gone from the folder but one in a sub-folder.
        recipes.getChildFile ("mine").createDirectory();
        ASSERT_TRUE (recipes.getChildFile ("two.recipe").moveFileTo (recipes.getChildFile ("mine/kept.recipe")));
        recipes.getChildFile ("one.recipe").deleteFile();
        appFake.clearCalls();

        // The stored hash still matches, yet a pass is made because no recipe lies directly in the
        // folder. The one in "mine" does not count there, but it does count in the search by ID:
        // recipe 2 is found in it and is not installed a second time.
        EXPECT_TRUE (sync (archive));
        EXPECT_EQ (recipeNames (true), juce::StringArray ({ "mine/kept.recipe", "one.recipe" }));
        EXPECT_TRUE (appFake.getLogLines().contains ("no copy needed, hash match two.recipe"));

        // Another package: an updated edition replaces the installed one.
        auto updated = recipeNumbered (1);
        // The ID stays that of recipe 1 and only the time differs, which makes this another
        // edition of the same recipe. The time also serves as the mark by which the check below
        // tells that the file was replaced.
        updated.time = "1800000000";
        const auto next = makeArchive ({ { "one.recipe", updated.text (&builtInKey()) } });
        appFake.clearCalls();

        EXPECT_TRUE (sync (next));
        EXPECT_TRUE (recipes.getChildFile ("one.recipe").loadFileAsString().contains ("1800000000"));
        EXPECT_EQ (appFake.getSettingValue ("recipe_package_hash"), hashOf (next));
    }

    TEST_F (RecipePackageSyncTest, EntriesThatWouldLeaveTheFolderStopTheLoopAndKeepTheHashUnstored)
    {
        const auto outsideName = "escaped.recipe";
        auto entries = threeRecipes();
        // The order becomes one, ../escaped, two, mac-only. The first is installed before the bad
        // name is reached, and the loop ends there, so "two.recipe" must be missing afterwards.
        entries.insert (entries.begin() + 1, { juce::String ("../") + outsideName, recipeNumbered (7).text (&builtInKey()) });
        const auto archive = makeArchive (entries);

        EXPECT_TRUE (sync (archive));
        EXPECT_EQ (recipeNames(), juce::StringArray ("one.recipe")) << "entries after the bad one are not extracted";
        EXPECT_FALSE (tempFolder.getChildFile (outsideName).exists());
        EXPECT_FALSE (recipes.getSiblingFile (outsideName).exists());
        EXPECT_FALSE (appFake.hasSetting ("recipe_package_hash"));
        EXPECT_TRUE (appFake.getLogLines().contains ("recipe package entry could not be extracted: ../escaped.recipe"));

        // More names that are turned down, each alone in its archive. "sub/inner.recipe" would
        // stay inside the folder, but it leaves the hash unstored as well: entries have to be
        // plain file names.
        for (const auto* name : { "/abs.recipe", "sub/inner.recipe", ".." })
        {
            appFake.clearCalls();
            EXPECT_TRUE (sync (makeArchive ({ { name, recipeNumbered (8).text (&builtInKey()) } }))) << name;
            EXPECT_FALSE (appFake.hasSetting ("recipe_package_hash")) << name;
            EXPECT_FALSE (juce::File ("/abs.recipe").exists());
        }
    }

    TEST_F (RecipePackageSyncTest, NothingIsWrittenThroughALinkInTheTemporaryFolder)
    {
        const auto victim = temp.getChildFile ("victim.txt");
        victim.replaceWithText ("untouched");
        const auto extractFolder = tempFolder.getChildFile ("recipes");
        extractFolder.createDirectory();
        // The call is made on the target, and its argument is where the link goes. Writing to
        // "<temp>/recipes/one.recipe" would therefore change victim.txt.
        ASSERT_TRUE (victim.createSymbolicLink (extractFolder.getChildFile ("one.recipe"), true));

        EXPECT_TRUE (sync (makeArchive (threeRecipes())));
        EXPECT_EQ (victim.loadFileAsString(), "untouched");
        EXPECT_TRUE (recipes.getChildFile ("one.recipe").existsAsFile());
        EXPECT_FALSE (recipes.getChildFile ("one.recipe").isSymbolicLink());
    }

    TEST_F (RecipePackageSyncTest, AMoveFailureKeepsTheHashUnstoredButInstallsTheRest)
    {
        // A folder with the recipe's file name makes the move of "one.recipe" fail. Unlike a bad
        // entry name, this does not end the loop, so "two.recipe" is still installed.
        recipes.getChildFile ("one.recipe").createDirectory();

        EXPECT_TRUE (sync (makeArchive (threeRecipes())));
        EXPECT_TRUE (recipes.getChildFile ("two.recipe").existsAsFile());
        EXPECT_FALSE (appFake.hasSetting ("recipe_package_hash"));
        EXPECT_TRUE (appFake.getLogLines().contains ("Add recipe failed, could not copy to "
                                                     + recipes.getChildFile ("one.recipe").getFullPathName()));
    }

    TEST_F (RecipePackageSyncTest, WithoutARecipesFolderEntryNothingIsExtracted)
    {
        appFake.setStoreEntry ("allowed_folders", "recipes", "");

        EXPECT_TRUE (sync (makeArchive (threeRecipes())));
        EXPECT_FALSE (tempFolder.exists());
        // With no recipes folder set, the hash is stored all the same. A missing data folder is
        // treated the other way round and leaves it unset.
        EXPECT_TRUE (appFake.hasSetting ("recipe_package_hash"));
    }

    // The installer moves each file it takes: staged where the recipes are,
    // that would empty the recipes folder. The folder rule keeps the
    // recipes setting off the data folder; a store the sync reads without
    // it (as here) is judged by the sync itself.
    TEST_F (RecipePackageSyncTest, NothingIsExtractedWhereTheRecipesAre)
    {
        // Installs one package first, so that there are recipes to lose and a hash to compare
        // with. The cases below use a different package, because the same one would be skipped
        // before its folders were looked at.
        const auto installed = makeArchive (threeRecipes());
        ASSERT_TRUE (sync (installed));
        const auto before = recipeNames();
        ASSERT_FALSE (before.isEmpty());

        const auto linkToData = temp.getChildFile ("to-data");
        ASSERT_TRUE (dataFolder.createSymbolicLink (linkToData, true));

        struct Case { const char* name; juce::File recipesSetting; };
        const Case cases[] {
            { "the recipes folder is the data folder", dataFolder },
            { "the recipes folder reaches the data folder through a link", linkToData },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            appFake.clearCalls();
            appFake.setStoreEntry ("allowed_folders", "recipes", c.recipesSetting.getFullPathName());

            EXPECT_TRUE (sync (makeArchive ({ { "one.recipe", recipeNumbered (9).text (&builtInKey()) } })));
            // recipeNames() reads the fixture's own recipes folder, not the one set for the case,
            // so this shows that the recipes installed earlier are all still there.
            EXPECT_EQ (recipeNames(), before);
            EXPECT_FALSE (dataFolder.getChildFile ("one.recipe").exists());
            EXPECT_EQ (appFake.getSettingValue ("recipe_package_hash"), hashOf (installed));
            EXPECT_EQ (leftInDataFolder(), juce::StringArray());
            // Indexing a StringArray out of range gives an empty string, so an empty log fails
            // this check rather than reading past the end.
            EXPECT_TRUE (appFake.getLogLines()[0].startsWith ("recipe package not extracted: its folder "))
                << appFake.getLogLines().joinIntoString ("\n");
        }
    }

    // A recipe whose file is "recipes.recipe" owns "<temp>/recipes", where
    // the sync once staged the package: swapped for a link to the recipes
    // folder while the sync worked, each entry was written over the
    // installed recipe and then removed as "no copy needed". The racer does
    // what such a recipe can (its own temp folder, a link, a rename), in
    // bounded rounds, as soon as the state it waits for is there.
    bool holdsAnEntry (const std::string& folderPath)
    {
        struct stat info {};

        // lstat looks at the link itself. Once the folder has been swapped for a link this gives
        // false, so the racer does not swap its own link again.
        if (::lstat (folderPath.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return false;

        bool found = false;

        // The folder may vanish after the check above. opendir then gives null and the answer is
        // false, which the racer takes as "not yet".
        if (auto* listing = ::opendir (folderPath.c_str()))
        {
            while (auto* entry = ::readdir (listing))
                found = found || (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0);

            ::closedir (listing);
        }

        return found;
    }

    TEST_F (RecipePackageSyncTest, ARecipeSwappingItsTempFolderDuringTheSyncLosesNoRecipe)
    {
        std::vector<Entry> entries;

        for (int n = 1; n <= 24; ++n)
            entries.push_back ({ "r" + juce::String (n) + ".recipe", recipeNumbered (n).text (&builtInKey()) });

        const auto archive = makeArchive (entries);
        ASSERT_TRUE (sync (archive));
        ASSERT_EQ (recipeNames().size(), 24);
        const auto installedText = recipes.getChildFile ("r24.recipe").loadFileAsString();

        ASSERT_TRUE (tempFolder.createDirectory().wasOk());
        const auto runTemp = tempFolder.getChildFile ("recipes");
        // Shared with the racer thread, hence atomic: the main thread sets syncDone to end the
        // loop, and the racer counts its swaps.
        std::atomic<bool> syncDone { false };
        std::atomic<int> swaps { 0 };

        // Use EXPECT and not ASSERT between here and join(): a failed ASSERT returns from the
        // test, and destroying a thread that has not been joined ends the whole program.
        std::thread racer ([&]
        {
            const auto runTempPath = runTemp.getFullPathName().toStdString();
            const auto aside = tempFolder.getChildFile ("recipes-aside").getFullPathName().toStdString();

            for (int round = 0; round < 20'000'000 && ! syncDone; ++round)
            {
                // The state it waits for: the folder is a real one and the
                // sync has begun to fill it.
                if (! holdsAnEntry (runTempPath))
                    continue;

                // What renamefile and an archive's link entry make.
                ::unlink (aside.c_str());
                ::rmdir (aside.c_str());

                // The link target is relative to the link's own folder: from "data/temp",
                // "../recipes" is "data/recipes", where the installed recipes are. The link is
                // tried only after the rename worked, and a swap is counted when both did.
                if (::rename (runTempPath.c_str(), aside.c_str()) == 0 && ::symlink ("../recipes", runTempPath.c_str()) == 0)
                    ++swaps;
            }
        });

        for (int pass = 0; pass < 3; ++pass)
        {
            // Without this the stored hash would match and sync() would return false at once,
            // leaving the racer nothing to race with.
            appFake.removeSetting ("recipe_package_hash");
            EXPECT_TRUE (sync (archive));
            EXPECT_EQ (appFake.getSettingValue ("recipe_package_hash"), hashOf (archive)) << "pass " << pass;
        }

        syncDone = true;
        racer.join();

        // The number of swaps depends on timing, so it is printed with a failure and not checked
        // itself.
        EXPECT_EQ (recipeNames().size(), 24) << swaps.load() << " swaps";
        EXPECT_EQ (recipes.getChildFile ("r24.recipe").loadFileAsString(), installedText);
        EXPECT_EQ (leftInDataFolder(), juce::StringArray());
    }

    TEST_F (RecipePackageSyncTest, AStopEndsThePassBeforeTheNextEntry)
    {
        int asked = 0;
        const auto archive = makeArchive (threeRecipes());

        // The callback is asked before each entry. The first answer is 1 > 1, false, and
        // "one.recipe" is installed; the second is 2 > 1, true, and the pass ends before
        // "two.recipe". The count of 2 at the end shows that nothing is asked after a stop.
        EXPECT_TRUE (RecipePackageSync::sync (app, installer, archive.getData(), archive.getSize(), [&] { return ++asked > 1; }));
        EXPECT_EQ (recipeNames(), juce::StringArray ("one.recipe"));
        EXPECT_FALSE (appFake.hasSetting ("recipe_package_hash")) << "repeated at the next start";
        EXPECT_TRUE (appFake.getLogLines().contains ("recipe package installation stopped: the program is closing"));
        EXPECT_EQ (asked, 2);
    }

    //==============================================================================
    // The package compiled into the program, with the program's own keys.
    class DefaultRecipePackageTest : public ::testing::Test
    {
    protected:
        DefaultRecipePackageTest()
        {
            appFake.setStoreEntry ("allowed_folders", "recipes", temp.getChildFile ("recipes").getFullPathName());
            appFake.setStoreEntry ("allowed_folders", "temp", temp.getChildFile ("temp").getFullPathName());
            appFake.dataFolder = temp.getFolder().getFullPathName();
            app.add (&appFake);
        }

        TemporaryFolder temp;
        FakeAppListener appFake;
        ListenerArray<AppListener> app;
        ListenerArray<InterfaceUserListener> views;
        FakeAlertPrompt prompts;
        // No list of spices is passed here, unlike in the fixture above, so the program's built-in
        // ones apply.
        RecipeInstaller installer { app, views, prompts };
        // The stream reads the compiled-in bytes in place (false: no copy), and the zip file owns
        // the stream (true) and deletes it.
        juce::ZipFile zip { new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true };
    };

    TEST_F (DefaultRecipePackageTest, HoldsTheRecipesInTheirOrderAsPlainDeflatedFiles)
    {
        const juce::StringArray expected {
            "atsc-a85.recipe",
            "audio-gain.recipe",
            "convert-video-to-dnxhd.recipe",
            "convert-to-flac.recipe",
            "convert-to-mp3.recipe",
            "disney-home-entertainment-streaming-loudness.recipe",
            "loudness-report.recipe",
            "ebu-r128-short-term-material.recipe",
            "ebu-r128.recipe",
            "extract-audio-from-video.recipe",
            "extract-mp3-from-video.recipe",
            "hbo-streaming-loudness.recipe",
            "install-curl.recipe",
            "install-ffmpeg.recipe",
            "install-imagemagick.recipe",
            "install-sox.recipe",
            "netflix-streaming-loudness.recipe",
            "prores-to-spotmxf.recipe",
            "replace-audio-in-video.recipe",
            "shrink-video.recipe",
            "spot-mxf-loudness-check.recipe",
            "spotify-ad-studio-check.recipe",
            "spotify-streaming-loudness.recipe",
            "starz-streaming-loudness.recipe",
            "tidal-streaming-loudness.recipe",
            "trim-video-black-detect.recipe",
            "video-streaming-loudness.recipe",
            "video-to-prores.recipe",
            "youtube-streaming-loudness.recipe",
            "install-yt-dlp.recipe",
            "podcast-loudness.recipe",
        };
        // An ASSERT, because the loop below indexes both lists with one counter.
        ASSERT_EQ (zip.getNumEntries(), expected.size());

        // Deflated: the local header of the first entry names method 8.
        const auto* bytes = DefaultRecipePackage::data;
        // The fixed part of a zip local header is 30 bytes long, so bytes 8 and 9 can be read.
        // They hold the method with the low byte first: 8 and 0 give 8.
        ASSERT_GT (DefaultRecipePackage::size, 30u);
        EXPECT_EQ (bytes[0], 'P');
        EXPECT_EQ (bytes[8] | (bytes[9] << 8), 8);

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);
            EXPECT_EQ (entry->filename, expected[i]);
            EXPECT_FALSE (entry->isSymbolicLink);
            EXPECT_EQ (entry->fileTime, zip.getEntry (0)->fileTime);
        }
    }

    TEST_F (DefaultRecipePackageTest, EveryRecipeVerifiesWithTheBuiltInKeysAndSuitsThisBuild)
    {
        const RecipeVerifier verifier (app);
        juce::StringArray ids;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            // The caller owns the stream that createStreamForEntry returns, hence the unique_ptr.
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            ASSERT_NE (in, nullptr);
            const auto text = in->readEntireStreamAsString();
            const auto name = zip.getEntry (i)->filename;

            bool spiceUnknown = false;
            juce::String recipeId;
            juce::var header;
            // An empty string means that no fault was found. The call also fills in the ID and the
            // header, which the checks below read.
            EXPECT_EQ (verifier.verifyRecipe (text, spiceUnknown, recipeId, header, false, true), "") << name;
            EXPECT_TRUE (BuiltInSpices::contains (header["spice"].toString())) << name;
            EXPECT_TRUE (header["os"].toString().containsIgnoreCase ("linux")) << name;
            // No packaged recipe may ask for a core version above 0.6.5; an equal one is fine.
            EXPECT_LE (compareVersions (header["core_version"].toString(), "0.6.5"), 0) << name;
            EXPECT_EQ (header["uuid"].toString(), recipeId) << name;
            EXPECT_TRUE (recipeId.containsOnly ("0123456789abcdef") && recipeId.length() == 32) << name;
            EXPECT_TRUE (header["time"].isInt() || header["time"].isInt64()) << name;
            EXPECT_FALSE (ids.contains (recipeId)) << name << " repeats an ID";
            ids.add (recipeId);
            // Taking out the "\r\n" pairs leaves only line feeds that stand alone: "a\r\nb\n"
            // becomes "ab\n" and fails.
            EXPECT_FALSE (text.contains ("\n") && text.replace ("\r\n", "").contains ("\n")) << name << " has bare line feeds";

            // The recipe's own code parses and defines its entry functions.
            juce::JavascriptEngine engine;
            // Running the text defines its functions as properties of the engine's root object.
            // The engine is new for each recipe, so a function from an earlier one cannot stand in
            // for one that is lacking.
            const auto result = engine.execute (text);
            EXPECT_TRUE (result.wasOk()) << name << ": " << result.getErrorMessage();

            for (const auto& function : juce::StringArray::fromTokens (header["functions"].toString(), ",", {}))
                EXPECT_TRUE (engine.getRootObjectProperties().contains (function.trim())) << name << " lacks " << function;
        }
    }

    TEST_F (DefaultRecipePackageTest, InstallsIntoAFreshDataFolder)
    {
        EXPECT_TRUE (RecipePackageSync::syncDefaultPackage (app, installer));

        const auto recipes = temp.getChildFile ("recipes");
        // As many files as entries means that each recipe was installed and no two shared a file
        // name.
        EXPECT_EQ (recipes.findChildFiles (juce::File::findFiles, false, "*.recipe").size(), zip.getNumEntries());

        for (const auto& line : appFake.getLogLines())
            EXPECT_TRUE (line.startsWith ("Add recipe ok ")) << line;

        EXPECT_EQ (appFake.getSettingValue ("recipe_package_hash"),
                   RecipePackageSync::getPackageHash (DefaultRecipePackage::data, DefaultRecipePackage::size));
        // The hash is now stored and the folder holds recipes, so a second start has nothing to
        // do.
        EXPECT_FALSE (RecipePackageSync::syncDefaultPackage (app, installer));
    }
}
