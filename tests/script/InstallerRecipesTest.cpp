// The five installer recipes of the default package, run end to end: each
// finds its Debian program at its fixed path, registers it, runs it once and
// reports; uninstall and update work on the same entry.

#include "ScriptTestSupport.h"
#include "recipes/DefaultRecipePackage.h"
#include "recipes/RecipeFile.h"
#include "support/CommandRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>

using namespace script_testing;
using testing_support::FakeAppListener;
using testing_support::TemporaryFolder;

namespace
{
    struct Installer { const char* recipe; const char* tool; const char* path; const char* package; };

    const Installer installers[] {
        { "install-ffmpeg.recipe",      "ffmpeg",  "/usr/bin/ffmpeg",  "ffmpeg" },
        { "install-sox.recipe",         "sox",     "/usr/bin/sox",     "sox" },
        { "install-imagemagick.recipe", "convert", "/usr/bin/convert", "imagemagick" },
        { "install-curl.recipe",        "curl",    "/usr/bin/curl",    "curl" },
        { "install-yt-dlp.recipe",      "yt-dlp",  "/usr/bin/yt-dlp",  "yt-dlp" },
    };

    juce::String packagedRecipe (const juce::String& name)
    {
        juce::ZipFile zip (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (zip.getIndexOfFileName (name)));
        return in != nullptr ? in->readEntireStreamAsString() : juce::String();
    }

    /** Runs one entry function of a recipe as the application does for a
        built-in publisher, on a worker thread of its own. */
    void runEntry (FakeAppListener& app, const juce::String& recipe, const juce::String& entry)
    {
        CoreJS job (recipe, R"({"temp": "/tmp"})", "{}", R"({"flavour": true})", 1, false, entry);
        job.appListeners.add (&app);
        job.apiState.appListeners.add (&app);
        std::async (std::launch::async, [&] { job.runJob(); }).get();
    }

    juce::String tableOf (const TemporaryFolder& data)
    {
        return data.getChildFile ("cmd_hashes.table").loadFileAsString();
    }

    /** The log line that says the tool is ready, or empty. */
    juce::String readyLine (const FakeAppListener& app, const Installer& installer)
    {
        for (auto& line : app.getLogLines())
            if (line.startsWith (juce::String (installer.tool) + " is ready: " + installer.path))
                return line;

        return {};
    }

    /** The first line of what the tool itself answers to the installer's probe. */
    juce::String firstAnswerLine (const Installer& installer, const juce::String& recipe)
    {
        const auto probe = juce::JSON::parse (recipe.fromFirstOccurrenceOf ("var tool = ", false, false)
                                                    .upToFirstOccurrenceOf (";", false, false))["probe"];
        juce::StringArray command (installer.path);

        for (auto& argument : *probe.getArray())
            command.add (argument.toString());

        return testing_support::runCommand (command).output.upToFirstOccurrenceOf ("\n", false, false).trimCharactersAtEnd ("\r");
    }
}

TEST (InstallerRecipes, RegisterCheckRemoveAndUpdateTheirTool)
{
    for (auto& installer : installers)
    {
        SCOPED_TRACE (installer.recipe);

        if (! juce::File (installer.path).existsAsFile())
        {
            ADD_FAILURE() << installer.path << " is missing; tools/packages.sh installs " << installer.package;
            continue;
        }

        const auto recipe = packagedRecipe (installer.recipe);
        ASSERT_TRUE (recipe.isNotEmpty());

        TemporaryFolder data;
        FakeAppListener app;
        app.dataFolder = data.getFolder().getFullPathName();

        // What the user reads on selecting it names the file it looks at, and
        // asks for the package only for when that file is missing.
        const auto header = readRecipeHeader (recipe);
        for (auto* key : { "description", "instructions" })
            EXPECT_TRUE (header[key].toString().contains (installer.path)) << key << ": " << header[key].toString();
        EXPECT_TRUE (header["instructions"].toString().contains ("only when it is missing")) << header["instructions"].toString();

        // Install registers the file and says what answered there.
        runEntry (app, recipe, "korvantix_install");
        EXPECT_EQ (app.getStore ("allowed_apps")[installer.tool].toString(), installer.path);
        const auto answer = firstAnswerLine (installer, recipe);
        ASSERT_TRUE (answer.isNotEmpty());
        EXPECT_EQ (readyLine (app, installer), juce::String (installer.tool) + " is ready: " + installer.path + " (" + answer + ")")
            << app.getLogLines().joinIntoString ("\n");
        EXPECT_TRUE (tableOf (data).endsWith ("," + juce::String (installer.path) + "\r\n")) << tableOf (data);

        // Update checks again; the fingerprint is already known.
        app.clearCalls();
        runEntry (app, recipe, "korvantix_update");
        EXPECT_TRUE (readyLine (app, installer).isNotEmpty());
        EXPECT_FALSE (app.getLogLines().joinIntoString ("\n").contains ("Added "));

        runEntry (app, recipe, "korvantix_uninstall");
        EXPECT_FALSE (app.getStore ("allowed_apps").contains (installer.tool));
    }
}

TEST (InstallerRecipes, AnAbsentToolLeavesTheStoreAloneAndNamesItsPackage)
{
    for (auto& installer : installers)
    {
        SCOPED_TRACE (installer.recipe);
        const auto missingPath = "/nonexistent" + juce::String (installer.path);
        const auto recipe = packagedRecipe (installer.recipe).replace ("\"" + juce::String (installer.path) + "\"",
                                                                       "\"" + missingPath + "\"");
        ASSERT_TRUE (recipe.contains (missingPath));

        TemporaryFolder data;
        FakeAppListener app;
        app.dataFolder = data.getFolder().getFullPathName();
        app.setStoreEntry ("allowed_apps", "other", "/usr/bin/other");

        runEntry (app, recipe, "korvantix_install");
        EXPECT_EQ (app.getStore ("allowed_apps").size(), 1);
        EXPECT_EQ (app.getCallsOf ("setStoreValue").size(), 0);
        EXPECT_TRUE (app.getLogLines().contains (juce::String (installer.tool) + " was not found at " + missingPath
                                                 + ". Install the Debian package \"" + installer.package + "\" (apt-get install "
                                                 + installer.package + ") and run this installer again."))
            << app.getLogLines().joinIntoString ("\n");
        EXPECT_FALSE (data.getChildFile ("cmd_hashes.table").exists());
    }
}
