// A run during a first start: the default recipe package is still being
// installed through a staging folder of its own in the data folder when the
// run's first native makes the run's areas. The sync is held at that moment
// (its stop question, asked before each entry while its staging folder
// stands), so the test does not depend on how busy the machine is.

#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

#include "recipes/RecipeInstaller.h"
#include "recipes/RecipePackageSync.h"
#include "support/FakePrompts.h"
#include "support/FakeViews.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <sys/stat.h>

using namespace script_testing;

namespace
{
    juce::MemoryBlock zipOfABundle()
    {
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream ("notes", 5, true), 9, "bundle/docs/notes.txt", juce::Time (2025, 0, 1, 0, 0));
        builder.addEntry (new juce::MemoryInputStream ("readme", 6, true), 0, "bundle/readme.txt", juce::Time (2025, 0, 1, 0, 0));
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    // The folders the sync made directly in the data folder, by device and inode.
    std::vector<std::pair<dev_t, ino_t>> stagingFolders (const juce::File& data)
    {
        std::vector<std::pair<dev_t, ino_t>> found;

        for (const auto& name : testing_support::listTree (data))
        {
            struct stat info {};

            if (name.startsWith (".package-staging-") && ! name.containsChar ('/')
                && ::stat (data.getChildFile (name).getFullPathName().toRawUTF8(), &info) == 0)
                found.emplace_back (info.st_dev, info.st_ino);
        }

        return found;
    }
}

TEST (FirstStartRun, ARunMadeWhileThePackageIsStagedWritesInItsOwnFolders)
{
    testing_support::TemporaryHome home;
    const auto data = home.getDataFolder();

    for (auto* folder : { "recipes", "content", "bin", "output", "temp" })
        ASSERT_TRUE (data.getChildFile (folder).createDirectory().wasOk());

    testing_support::FakeAppListener appFake;
    appFake.dataFolder = data.getFullPathName();
    appFake.setStoreEntry ("allowed_folders", "recipes", data.getChildFile ("recipes").getFullPathName());
    ListenerArray<AppListener> app;
    app.add (&appFake);
    ListenerArray<InterfaceUserListener> views;
    testing_support::FakeAlertPrompt prompts;
    RecipeInstaller installer (app, views, prompts);

    const auto output = data.getChildFile ("output/dialog");
    RunOptions options;
    options.permissionPreset = 1;
    options.folders = "{\"output\": " + juce::JSON::toString (output.getFullPathName())
                      + ", \"bin\": " + juce::JSON::toString (data.getChildFile ("bin").getFullPathName()) + "}";
    ScriptRun run (juce::String(), options);
    run.app.dataFolder = data.getFullPathName();
    run.run();

    const auto zip = home.getHome().getChildFile ("bundle.zip");
    const auto bytes = zipOfABundle();
    ASSERT_TRUE (zip.replaceWithData (bytes.getData(), bytes.getSize()));

    // Held at its first entry, with its staging folder made: the run's first
    // natives come now, and its areas with them.
    std::vector<std::pair<dev_t, ino_t>> staged;
    int asked = 0;

    ASSERT_TRUE (RecipePackageSync::syncDefaultPackage (app, installer, [&]
    {
        if (asked++ == 0)
        {
            staged = stagingFolders (data);
            EXPECT_VAR_EQ (run.call ("makeFolder", { output.getFullPathName() }), juce::var (true));
            EXPECT_VAR_EQ (run.call ("writefile", { output.getChildFile ("early.txt").getFullPathName(), "x" }), juce::var (true));
        }

        return false;
    }));

    ASSERT_EQ (staged.size(), 1u) << "the sync was held while its staging folder stood";
    EXPECT_TRUE (stagingFolders (data).empty()) << "the staging folder goes with the pass";
    run.app.clearCalls();

    // The package is in; the run goes on and makes folders of its own. A
    // folder made now may get the inode the staging folder had (ext4 gives
    // it to the next one made), which areas that knew the staging folder by
    // its number alone took for the program's own.
    EXPECT_VAR_EQ (run.call ("unzipfile", { zip.getFullPathName(), output.getChildFile ("unpacked").getFullPathName(), true }),
                   juce::var (juce::String()));
    EXPECT_EQ (output.getChildFile ("unpacked/bundle/docs/notes.txt").loadFileAsString(), "notes");
    EXPECT_EQ (output.getChildFile ("unpacked/bundle/readme.txt").loadFileAsString(), "readme");
    EXPECT_VAR_EQ (run.call ("writefile", { output.getChildFile ("unpacked/bundle/late.txt").getFullPathName(), "y" }), juce::var (true));
    EXPECT_TRUE (run.logLines().isEmpty()) << run.logLines().joinIntoString ("\n");
}
