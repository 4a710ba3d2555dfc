/*
 * Checks how a recipe file becomes the folders, apps and globals texts that a script run receives,
 * and when a run is refused. Most tests share one fixture: recipeFile writes a recipe into a
 * temporary folder, build calls buildRunEnvironment for the texts alone, and prepare calls
 * prepareRecipeRun for the whole decision with its prompts and log. Store entries go into the fake
 * listener first, then build or prepare runs, and the checks read the returned value and the calls
 * the fakes recorded. Loops inside a test share those fakes, so entries and calls from one round
 * are still there in the next unless cleared.
 */
#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

#include "recipes/RecipeRunEnvironment.h"
#include "script/CoreJS.h"
#include "support/FakeAppListener.h"
#include "support/FakePrompts.h"
#include "support/FakeViews.h"
#include "support/TestEnvironment.h"
#include "RecipeFixtures.h"
#include "support/VarAssertions.h"

namespace
{
    using namespace recipes_testing;
    using testing_support::FakeAlertPrompt;
    using testing_support::FakeAppListener;
    using testing_support::FakeInterfaceUserListener;
    using testing_support::TemporaryFolder;

    // Lists the property names in the order the object keeps them, so comparing the result with a
    // StringArray checks the order as well as the presence of keys. A var that holds no object,
    // such as the result of a failed parse, gives an empty list.
    juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;

        if (auto* o = object.getDynamicObject())
            for (const auto& property : o->getProperties())
                keys.add (property.name.toString());

        return keys;
    }

    // GoogleTest builds a new fixture for each test, so store entries, recorded calls and recipe
    // files do not carry over from one test to the next.
    class RecipeRunTest : public ::testing::Test
    {
    protected:
        // The code under test is handed the listener arrays and not the fakes, so without these
        // two lines no store entry would be found and no log line or view call recorded.
        RecipeRunTest()
        {
            app.add (&appFake);
            views.add (&viewFake);
        }

        // The default name has two dots for a reason: cut at the last one it gives "loud.ness",
        // the recipe name that the folder and globals tests expect.
        juce::File recipeFile (const RecipeSpec& spec, const TestKey& key, const juce::String& name = "loud.ness.recipe")
        {
            return writeRecipe (temp.getChildFile (name), spec, key);
        }

        // Returns the error text, empty when the recipe is accepted. The file is read again at
        // each call, so a test can change it on disk and build a second time into the same
        // environment. The spice flag, the id and the header are results these tests do not look
        // at.
        juce::String build (const juce::File& file, RecipeRunEnvironment& environment)
        {
            bool spiceUnknown = false;
            juce::String recipeId;
            juce::var header;
            return buildRunEnvironment (app, facts, environment, getRecipeName (file.getFullPathName()),
                                        file.getFullPathName(), file.loadFileAsString(), spiceUnknown, recipeId, header,
                                        builtIn);
        }

        // An empty optional means the run was refused. The reason is not in the result: it has to
        // be read from the prompts, the views or the log.
        std::optional<RecipeRunRequest> prepare (const juce::String& path, const juce::String& function = "main")
        {
            return prepareRecipeRun (app, views, prompts, facts, path, function, builtIn);
        }

        TemporaryFolder temp;
        // Each fake is declared before the array that points to it. Members are destroyed in
        // reverse order, so the arrays are gone before the fakes are.
        FakeAppListener appFake;
        ListenerArray<AppListener> app;
        FakeInterfaceUserListener viewFake;
        ListenerArray<InterfaceUserListener> views;
        FakeAlertPrompt prompts;
        // The globals test expects 2400 back as CpuMegahertz, and expects devmode and online to
        // turn false once both flags here are false.
        RecipeRunFacts facts { true, 2400, true };
        // The spices that count as built in. A recipe written with this key is accepted without a
        // store entry and gets permission preset 1; a test that replaces the list takes that
        // standing away.
        juce::StringArray builtIn { juce::String (getTestKeys().builtIn.getSpice()) };
    };

    // The folder part goes before the cut is made. In "/data/re.cipes/plain" the last dot belongs
    // to a folder, so cutting first would leave "/data/re"; the expected name is "plain".
    TEST (RecipeRunName, IsTheFileNameUpToItsLastDot)
    {
        EXPECT_EQ (getRecipeName ("/data/recipes/ebu-r128.recipe"), "ebu-r128");
        EXPECT_EQ (getRecipeName ("/data/recipes/a.b.recipe"), "a.b");
        EXPECT_EQ (getRecipeName ("/data/re.cipes/plain"), "plain");
        EXPECT_EQ (getRecipeName ("plain"), "plain");
        EXPECT_EQ (getRecipeName ("/data/~.recipe"), "~");
    }

    // A name that would be the folder it is joined to (or the one above it)
    // would hand a run every other recipe's output, covers and temporary
    // work: it gets a stand-in of its own, the same on every run.
    TEST (RecipeRunName, IsNeverEmptyNorAStepOutOfTheFolder)
    {
        const juce::File output ("/d/output");
        juce::StringArray seen;

        for (auto* path : { "/data/.recipe", "/data/..recipe", "/data/...recipe", "/data/..", "/data/.", "" })
        {
            SCOPED_TRACE (path);
            const auto name = getRecipeName (path);
            // regex_match has to cover the whole string, so exactly sixteen lower-case hex digits
            // may follow the dash, and no dot or slash can slip in.
            EXPECT_TRUE (std::regex_match (name.toStdString(), std::regex ("recipe-[0-9a-f]{16}"))) << name;
            EXPECT_EQ (name, getRecipeName (path));
            EXPECT_EQ (getRecipeWorkFolder (output, name).getParentDirectory(), output);
            EXPECT_FALSE (seen.contains (name));
            seen.add (name);
        }

        // getRecipeWorkFolder has to hold by itself too, for names that getRecipeName does not
        // give out. Joined as they are, "" and "." would mean /d/output, whose parent is /d, and
        // ".." would mean /d, so the comparison would fail.
        for (auto* name : { "", ".", ".." })
            EXPECT_EQ (getRecipeWorkFolder (output, name).getParentDirectory(), output) << name;
    }

    TEST_F (RecipeRunTest, TheOutputContentAndTempFoldersPointIntoTheRecipesOwnFolder)
    {
        // The order of the rows counts, because the key check below expects the same order in the
        // built text. "temp" covers an empty entry and "mine" a key that gets no special
        // treatment.
        const char* entries[][2] {
            { "home", "/home/u/Documents" }, { "recipes", "/d/recipes" }, { "output", "/d/output" },
            { "content", "/d/content" }, { "bin", "/d/bin" }, { "temp", "" }, { "mine", "/somewhere" }
        };

        for (const auto& entry : entries)
            appFake.setStoreEntry ("allowed_folders", entry[0], entry[1]);

        RecipeRunEnvironment environment;
        EXPECT_EQ (build (recipeFile ({}, getTestKeys().builtIn), environment), "");

        const auto folders = juce::JSON::parse (environment.foldersText);
        EXPECT_EQ (keysOf (folders), juce::StringArray ({ "home", "recipes", "output", "content", "bin", "temp", "mine" }));
        // The recipe name is added to output and content, so "/d/output" becomes
        // "/d/output/loud.ness", while home, bin and mine come through as stored. Adding it to the
        // empty temp entry would turn "no folder" into a path.
        EXPECT_EQ (folders["output"].toString(), "/d/output/loud.ness");
        EXPECT_EQ (folders["content"].toString(), "/d/content/loud.ness");
        EXPECT_EQ (folders["temp"].toString(), "") << "an empty entry stays empty";
        EXPECT_EQ (folders["home"].toString(), "/home/u/Documents");
        EXPECT_EQ (folders["bin"].toString(), "/d/bin");
        EXPECT_EQ (folders["mine"].toString(), "/somewhere");
        EXPECT_FALSE (juce::File ("/d/output/loud.ness").exists()) << "named, not made";

        // A file name that reads as "", "." or ".." never hands out the folders
        // themselves or their parents: each run gets folders of its own.
        juce::StringArray outputs;

        for (auto* name : { ".recipe", "..recipe", "...recipe" })
        {
            SCOPED_TRACE (name);
            EXPECT_EQ (build (recipeFile ({}, getTestKeys().builtIn, name), environment), "");
            const auto made = juce::JSON::parse (environment.foldersText);

            // Comparing the parent pins the depth: the result must lie exactly one level below
            // "/d/output" or "/d/content", so neither that folder itself nor anything above it
            // passes.
            for (auto* key : { "output", "content" })
                EXPECT_EQ (juce::File (made[key].toString()).getParentDirectory(), juce::File (juce::String ("/d/") + key)) << key;

            EXPECT_FALSE (outputs.contains (made["output"].toString()));
            outputs.add (made["output"].toString());
        }

        // An entry missing from the store must stay missing, not be made up from the recipe name.
        // The environment object still held a text with "output" from the round before, so this
        // also shows that build replaces the old text.
        appFake.removeStoreValue ("allowed_folders", "output");
        build (recipeFile ({}, getTestKeys().builtIn), environment);
        EXPECT_FALSE (juce::JSON::parse (environment.foldersText).hasProperty ("output"));
    }

    TEST_F (RecipeRunTest, TheGlobalsKeepTheStoresEntriesAndAddTheRunsFactsInOrder)
    {
        appFake.setStoreEntry ("global_var", "first", "1");
        // A stale value under a key the run sets itself, placed between two plain entries. The
        // value has to be replaced while the key keeps its second place.
        appFake.setStoreEntry ("global_var", "recipe_name", "stale");
        appFake.setStoreEntry ("global_var", "last", "2");

        // Taken before the build, in whole seconds like start_epoch, so it is a lower bound. The
        // check further down allows five seconds more for a slow machine.
        const auto before = juce::Time::currentTimeMillis() / 1000;
        RecipeRunEnvironment environment;
        const auto file = recipeFile ({}, getTestKeys().builtIn);
        build (file, environment);
        const auto g = juce::JSON::parse (environment.gvarText);

        juce::StringArray expectedKeys { "first", "recipe_name", "last" };

        // The store's three keys come first, then the run's keys in their own order. recipe_name
        // is left out here because the store has already placed it; adding it again would expect
        // the key twice.
        for (const auto& key : getRunGlobalKeys())
            if (key != "recipe_name")
                expectedKeys.add (key);

        EXPECT_EQ (keysOf (g), expectedKeys);
        // Pins the number of run globals. The key comparison above takes its list from the same
        // function, so by itself it would not notice a key added to or dropped from that list.
        EXPECT_EQ (getRunGlobalKeys().size(), 35);
        EXPECT_EQ (g["first"].toString(), "1");
        EXPECT_EQ (g["recipe_name"].toString(), "loud.ness");
        EXPECT_EQ (g["recipe_path"].toString(), file.getFullPathName());
        EXPECT_GE ((juce::int64) g["start_epoch"], before);
        EXPECT_LE ((juce::int64) g["start_epoch"], before + 5);

        // The platform's own truth.
        EXPECT_VAR_EQ (g["isWindows"], juce::var (false));
        // These values hold on Unix-like systems, where the path separator is "/"; on Windows the
        // expectations would have to differ.
        EXPECT_EQ (g["Windows"].toString(), "-");
        EXPECT_EQ (g["PathSeparatorString"].toString(), "/");
        EXPECT_EQ (g["pss"].toString(), "/");
        EXPECT_EQ (g["JUCEVersion"].toString(), juce::SystemStats::getJUCEVersion());
        EXPECT_EQ (g["userHomeDirectory"].toString(), juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName());
        EXPECT_VAR_EQ (g["NumCpus"], juce::var (juce::SystemStats::getNumCpus()));
        EXPECT_TRUE (g["DeviceIdentifiers"].isArray());

        // The run's facts.
        EXPECT_VAR_EQ (g["devmode"], juce::var (true));
        EXPECT_VAR_EQ (g["debug"], juce::var (true));
        EXPECT_VAR_EQ (g["online"], juce::var (true));
        EXPECT_VAR_EQ (g["CpuMegahertz"], juce::var (2400));
        EXPECT_VAR_EQ (g["flavour"], juce::var (true));

        facts = { false, 0, false };
        // Changes the text but leaves the spice written for the old text, so the two no longer
        // match. This needs "Test recipe" to occur in the file; otherwise nothing would change and
        // the build would be accepted.
        auto tampered = file.loadFileAsString().replace ("Test recipe", "Other recipe");
        file.replaceWithText (tampered);
        // A refused recipe still gets its globals, with flavour set to false. A caller must
        // therefore go by the returned text and not by whether the environment was filled.
        EXPECT_EQ (build (file, environment), "recipe spice does not match content !");
        const auto g2 = juce::JSON::parse (environment.gvarText);
        EXPECT_VAR_EQ (g2["flavour"], juce::var (false));
        EXPECT_VAR_EQ (g2["devmode"], juce::var (false));
        EXPECT_VAR_EQ (g2["online"], juce::var (false));
    }

    TEST_F (RecipeRunTest, TheAllowedToolsAreHandedOnAsJsonWrittenAgain)
    {
        RecipeRunEnvironment environment;
        const auto file = recipeFile ({}, getTestKeys().builtIn);

        build (file, environment);
        // With no entries the text is an empty object, not an empty string, so a script line such
        // as "var apps={};" stays valid.
        EXPECT_EQ (environment.appsText, "{}");

        // Pasted in without escaping, this value would end its string and object early, make a
        // call and declare y. It also holds a line break and a closing script tag, and has to come
        // back unchanged.
        const juce::String hostile = "x\"}; api.call('shellExecute','/bin/sh'); var y={\"a\":\"\n</script>";
        appFake.setStoreEntry ("allowed_apps", "sox", "/usr/bin/sox");
        appFake.setStoreEntry ("allowed_apps", "odd", hostile);
        build (file, environment);

        const auto apps = juce::JSON::parse (environment.appsText);
        EXPECT_EQ (keysOf (apps), juce::StringArray ({ "sox", "odd" }));
        EXPECT_EQ (apps["odd"].toString(), hostile);

        // As script code the text is one object literal and nothing else.
        juce::JavascriptEngine engine;
        EXPECT_TRUE (engine.execute ("var apps=" + environment.appsText + ";").wasOk());
        EXPECT_EQ (engine.evaluate ("apps.odd").toString(), hostile);
        EXPECT_VAR_EQ (engine.evaluate ("y"), juce::var::undefined()) << "no code ran from the text";
    }

    TEST_F (RecipeRunTest, CharactersBeyondTheBasicPlaneReachTheScriptIntact)
    {
        // U+1F3B5 takes two UTF-16 units; as two escapes the interpreter read
        // them as two broken characters.
        const auto note = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5");
        // The character goes into a folder value, an app's key and value, and a global's value, so
        // each of the three texts has to carry it.
        appFake.setStoreEntry ("allowed_folders", "output", "/d/" + note + " Music");
        appFake.setStoreEntry ("allowed_apps", note + "tool", "/opt/" + note + "/tool");
        appFake.setStoreEntry ("global_var", "title", note + " \"quoted\"\n" + juce::String::fromUTF8 ("\xc3\xa9"));

        RecipeRunEnvironment environment;
        const auto file = recipeFile ({}, getTestKeys().builtIn);
        ASSERT_EQ (build (file, environment), "");

        // The script echoes the values it sees, and those lines land in the fake's log. That
        // covers the whole way from the store through the JSON text and the interpreter, back to a
        // string that can be compared.
        CoreJS job ("function main() { echo(folders.output); echo(apps['" + note + "tool']); echo(gvar.title); }",
                    environment.foldersText, environment.appsText, environment.gvarText, 0, false, "main");
        // The job and its apiState keep separate listener lists, so the fake is added to both.
        job.appListeners.add (&appFake);
        job.apiState.appListeners.add (&appFake);
        appFake.clearCalls();
        // Called directly, so the job runs on this thread and its log is complete when the next
        // line reads it.
        job.runJob();

        const auto lines = appFake.getLogLines();
        EXPECT_TRUE (lines.contains ("/d/" + note + " Music/loud.ness")) << lines.joinIntoString ("|");
        EXPECT_TRUE (lines.contains ("/opt/" + note + "/tool")) << lines.joinIntoString ("|");
        EXPECT_TRUE (lines.contains (note + " \"quoted\"\n" + juce::String::fromUTF8 ("\xc3\xa9"))) << lines.joinIntoString ("|");
    }

    //==============================================================================
    TEST_F (RecipeRunTest, WithoutACurrentRecipeTheUserIsSentToTheCookbook)
    {
        // An empty path stands for having no current recipe. Comparing the full call lists also
        // rules out a second message or a further view call.
        EXPECT_FALSE (prepare ({}).has_value());
        EXPECT_EQ (prompts.getCalls(),
                   juce::StringArray ("showMessage(warning, korvantix.app, No recipe loaded, select one first from the cookbook, Okay)"));
        EXPECT_EQ (viewFake.getCalls(), juce::StringArray ("openCookbook()"));
        EXPECT_TRUE (appFake.getLogLines().isEmpty());
    }

    // One row for each reason to refuse a run. The flags say how StartsNoJob spoils a recipe that
    // would otherwise be accepted. In expectedLog a nullptr marks an unused second line; a nullptr
    // in expectedBox means that no message may be shown at all.
    struct RefusalCase
    {
        const char* name;
        const char* coreVersion;
        // Writes the recipe with a key that is neither in builtIn nor entered under "spices" in
        // the store, which makes its chef unknown.
        bool userKey;
        bool tamper;
        bool missing;
        bool tooLarge;
        const char* expectedLog[2];
        const char* expectedBox;
    };

    // GoogleTest finds this function by argument-dependent lookup and prints the case's name where
    // it would otherwise dump the bytes of the struct.
    void PrintTo (const RefusalCase& c, std::ostream* os)  { *os << c.name; }

    // The first two rows log two lines and show no box; the other three log one line and show the
    // same reason in a box. Version 0.6.6 is refused here while
    // AnAcceptedRunCarriesTheRecipeAndItsSettings takes 0.6.5, so together they fix the limit.
    const RefusalCase refusalCases[] {
        { "untrusted spice", "0.6.0", true, false, false, false, { "FAILED to load recipe spice", "unknown chef !" }, nullptr },
        { "newer core", "0.6.6", false, false, false, false, { "FAILED to load recipe", "core_version not supported" }, nullptr },
        { "changed text", "0.6.0", false, true, false, false, { "FAILED to load recipe recipe spice does not match content !", nullptr },
          "Failed to load recipe\nrecipe spice does not match content !" },
        { "missing file", "0.6.0", false, false, true, false, { "FAILED to load recipe recipe has no flavour ! :(", nullptr },
          "Failed to load recipe\nrecipe has no flavour ! :(" },
        { "file too large", "0.6.0", false, false, false, true,
          { "FAILED to load recipe recipe file is larger than 16.0 MB: not read ! :(", nullptr },
          "Failed to load recipe\nrecipe file is larger than 16.0 MB: not read ! :(" },
    };

    class RecipeRunRefusal : public RecipeRunTest, public ::testing::WithParamInterface<RefusalCase> {};

    TEST_P (RecipeRunRefusal, StartsNoJob)
    {
        const auto& c = GetParam();
        RecipeSpec spec;
        spec.coreVersion = c.coreVersion;
        auto file = recipeFile (spec, c.userKey ? getTestKeys().user : getTestKeys().builtIn);

        if (c.tamper)
            file.replaceWithText (file.loadFileAsString().replace ("Test recipe", "Changed"));

        // Points to a path that was never written. The reason expected is the missing flavour, not
        // a missing file.
        if (c.missing)
            file = temp.getChildFile ("gone.recipe");

        // A valid recipe followed by zero bytes (sparse) up to one byte past the cap.
        if (c.tooLarge)
        {
            // truncate also lengthens a file. It is asserted because a failure here would leave an
            // ordinary valid recipe, and the checks below would then fail for a misleading reason.
            ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), maxRecipeFileBytes + 1), 0);
        }

        EXPECT_FALSE (prepare (file.getFullPathName()).has_value());

        juce::StringArray expectedLog;

        for (const auto* line : c.expectedLog)
            if (line != nullptr)
                expectedLog.add (line);

        EXPECT_EQ (appFake.getLogLines(), expectedLog);

        // The empty text before the closing bracket is the button's: unlike the cookbook message
        // with its "Okay", this box is given none.
        if (c.expectedBox != nullptr)
            EXPECT_EQ (prompts.getCalls(), juce::StringArray (juce::String ("showMessage(warning, korvantix.app, ") + c.expectedBox + ", )"));
        else
            EXPECT_TRUE (prompts.getCalls().isEmpty());

        // A refused recipe does not send the user to the cookbook; that is kept for having no
        // recipe at all.
        EXPECT_TRUE (viewFake.getCalls().isEmpty());
    }

    // GoogleTest allows only letters, digits and underscores in these names, so "untrusted spice"
    // becomes "untrustedspice". Two names that differ only in spaces would clash.
    INSTANTIATE_TEST_SUITE_P (Cases, RecipeRunRefusal, ::testing::ValuesIn (refusalCases),
                              [] (const auto& testInfo)
                              {
                                  return juce::String (testInfo.param.name).removeCharacters (" ").toStdString();
                              });

    TEST_F (RecipeRunTest, AnAcceptedRunCarriesTheRecipeAndItsSettings)
    {
        struct Case { const char* type; const char* core; bool user; bool installer; int preset; };
        // The type is compared as a whole word without regard to case: "Installer" counts,
        // "installers" does not. An empty core version is accepted. The preset follows the key and
        // not the type: 1 for the built-in key, 0 for the user's.
        const Case cases[] {
            { "default", "0.6.5", false, false, 1 },
            { "Installer", "", false, true, 1 },
            { "installer", "0.4.0", true, true, 0 },
            { "installers", "0.6.0", true, false, 0 },
        };

        for (const auto& c : cases)
        {
            RecipeSpec spec;
            spec.type = c.type;
            spec.coreVersion = c.core;
            const auto& key = c.user ? getTestKeys().user : getTestKeys().builtIn;

            // Makes the user's key known. Without this entry the recipe would be refused, as in
            // the "untrusted spice" case.
            if (c.user)
                appFake.setStoreEntry ("spices", "tester-pub", key.getSpice());

            const auto file = recipeFile (spec, key);
            const auto request = prepare (file.getFullPathName(), "korvantix_install");

            ASSERT_TRUE (request.has_value()) << c.type;
            EXPECT_EQ (request->recipeText, file.loadFileAsString());
            EXPECT_EQ (request->entryFunction, "korvantix_install");
            EXPECT_EQ (request->isInstaller, c.installer) << c.type;
            EXPECT_EQ (request->permissionPreset, c.preset) << c.type;
            EXPECT_TRUE (request->debugDialogs);
            EXPECT_EQ (juce::JSON::parse (request->environment.gvarText)["recipe_name"].toString(), "loud.ness");
        }

        // Checked once after the loop: nothing clears the fakes in between, so a message or log
        // line from any of the four runs would show up here.
        EXPECT_TRUE (prompts.getCalls().isEmpty());
        EXPECT_TRUE (appFake.getLogLines().isEmpty());
    }

    TEST_F (RecipeRunTest, StartingAnInstallerWithoutMainRunsItsInstallFunction)
    {
        // "-run" and Start ask for "main", which installers do not have.
        struct Case { const char* type; const char* body; const char* asked; const char* entry; bool logged; };
        // The switch needs three things at once: an installer, a request for "main", and a body
        // without main. The last three rows each take one away, in turn the request, the missing
        // main and the installer type, and the function asked for is kept.
        const Case cases[] {
            { "installer", "function korvantix_install() {}\r\n", "main", "korvantix_install", true },
            { "Installer", "function korvantix_install() {}\r\nfunction korvantix_uninstall() {}\r\n", "main", "korvantix_install", true },
            { "installer", "function korvantix_install() {}\r\n", "korvantix_uninstall", "korvantix_uninstall", false },
            { "installer", "function main() {}\r\nfunction korvantix_install() {}\r\n", "main", "main", false },
            { "default", "function korvantix_install() {}\r\n", "main", "main", false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.type) + " " + c.body + " " + c.asked);
            // Without this the log line from the first two rows would still be there, and the rows
            // that expect no such line would fail.
            appFake.clearCalls();

            RecipeSpec spec;
            spec.type = c.type;
            spec.body = c.body;
            const auto request = prepare (recipeFile (spec, getTestKeys().builtIn).getFullPathName(), c.asked);

            ASSERT_TRUE (request.has_value());
            EXPECT_EQ (request->entryFunction, c.entry);
            EXPECT_EQ (appFake.getLogLines().contains ("an installer has no main: running korvantix_install"), c.logged);
        }
    }

    TEST_F (RecipeRunTest, ThePermissionPresetNeedsTheBuiltInSpiceLetterForLetter)
    {
        // The recipe's key is trusted by the user and differs from the
        // built-in one only in letter case: that earns no preset.
        auto spice = juce::String (getTestKeys().builtIn.getSpice());
        // The test needs a spice with at least one capital letter; an all-lower-case one would
        // equal its lowered form and earn the preset.
        builtIn = { spice.toLowerCase() };
        appFake.setStoreEntry ("spices", "tester-pub", spice);

        const auto request = prepare (recipeFile ({}, getTestKeys().builtIn).getFullPathName());
        // The run is still accepted through the store entry: being trusted by the user and earning
        // a preset are separate decisions.
        ASSERT_TRUE (request.has_value());
        EXPECT_EQ (request->permissionPreset, 0);
    }
}
