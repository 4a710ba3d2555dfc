// The folders the program works in, wherever the settings put them, and the
// folders of one run among them: a recipe changes its own run's folders and
// nothing of the recipes or of another recipe's folders.

#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

#include "audio/TestSignals.h"
#include "platform/FileBoundary.h"
#include "platform/FolderWalk.h"
#include "recipes/RecipeRunEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace script_testing;

namespace
{
    using Arguments = std::vector<juce::var>;

    /** A home with the program's data folder, a place elsewhere that the
        settings may point at, and another recipe's files in both. */
    class ProgramFolders : public testing::Test
    {
    protected:
        void SetUp() override
        {
            for (auto* name : { "recipes/ebu-r128.recipe", "content/ebu-r128/asset.png", "output/ebu-r128/asset.png",
                                "output/ebu-r128/report.html" })
                write (data.getChildFile (name), juce::String ("ebu-r128's ") + name);

            for (auto* name : { "recipes/ebu-r128.recipe", "recipes/podcast.recipe", "content/ebu-r128/asset.png",
                                "output/ebu-r128/report.html", "temp/ebu-r128/part.wav" })
                write (elsewhere.getChildFile (name), juce::String ("ebu-r128's ") + name);

            ASSERT_TRUE (data.getChildFile ("bin").createDirectory().wasOk());
        }

        static void write (const juce::File& file, const juce::String& text)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
        }

        /** A run, and the folders it was started with. */
        struct Run
        {
            std::unique_ptr<ScriptRun> script;
            juce::var folders;

            ScriptRun* operator->() const               { return script.get(); }
            juce::String folder (const char* key) const { return folders[key].toString(); }
        };

        /** A run of a trusted recipe of this file name, its folders below
            these settings as the run environment names them. */
        Run startRun (const juce::String& recipeFile, const juce::File& recipes,
                      const juce::File& content, const juce::File& output, const juce::File& temp,
                      const juce::File& bin = {}) const
        {
            const auto name = getRecipeName ("/some/where/" + recipeFile);
            auto* folders = new juce::DynamicObject();
            const juce::var held (folders);
            folders->setProperty ("recipes", recipes.getFullPathName());
            folders->setProperty ("content", getRecipeWorkFolder (content, name).getFullPathName());
            folders->setProperty ("output", getRecipeWorkFolder (output, name).getFullPathName());
            folders->setProperty ("temp", getRecipeWorkFolder (temp, name).getFullPathName());
            folders->setProperty ("bin", (bin == juce::File() ? data.getChildFile ("bin") : bin).getFullPathName());

            RunOptions options;
            options.permissionPreset = 1;
            options.folders = juce::JSON::toString (held);
            auto run = std::make_unique<ScriptRun> ("function LevelFileProcess_Progress(path, value) { }", options);
            run->app.dataFolder = data.getFullPathName();
            run->run();
            return { std::move (run), held };
        }

        testing_support::TemporaryHome home;
        testing_support::TemporaryFolder place;
        const juce::File data = home.getDataFolder();
        const juce::File elsewhere = place.getChildFile ("elsewhere");
    };
}

// A work folder setting inside another recipe's folder (as one inside the data
// folder's own was once accepted) hands a run none of it: the run's folder
// named after "asset.png.recipe" would be ebu-r128's cover, or lie in its output.
TEST_F (ProgramFolders, ARunsFolderInsideAnotherRecipesFolderIsNoneOfItsOwn)
{
    const struct { const char* name; juce::File content, output; } settings[] {
        { "in the data folder", data.getChildFile ("content/ebu-r128"), data.getChildFile ("output/ebu-r128") },
        { "elsewhere, one inside the other", elsewhere.getChildFile ("content"), elsewhere.getChildFile ("content/ebu-r128") },
    };

    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.name);
        const auto before = snapshot ({ data, elsewhere });
        const auto run = startRun ("asset.png.recipe", data.getChildFile ("recipes"), s.content, s.output, data.getChildFile ("temp"));
        const auto output = run.folder ("output");

        EXPECT_VAR_EQ (run->call ("writefile", { output, "planted" }), juce::var (false));
        EXPECT_VAR_EQ (run->call ("deletefile", { output }), juce::var (false));
        EXPECT_VAR_EQ (run->call ("writefile", { output + "/report.html", "planted" }), juce::var (false));
        EXPECT_EQ (snapshot ({ data, elsewhere }), before);
        EXPECT_TRUE (run->logLines().contains ("The run's output folder " + output
                                               + " lies in another recipe's folder, not in one of its own: nothing is changed there"))
            << run->logLines().joinIntoString ("\n");

        // Its temp folder is its own as before.
        const auto temp = run.folder ("temp");
        EXPECT_VAR_EQ (run->call ("writefile", { temp + "/part.txt", "own" }), juce::var (true));
        EXPECT_VAR_EQ (run->call ("deletefolder", { temp }), juce::var (true));
    }

    // Elsewhere, the run whose content folder is the folder every recipe's
    // output lies in has none there either; one beside it keeps its own.
    const auto cover = startRun ("ebu-r128.recipe", data.getChildFile ("recipes"), elsewhere.getChildFile ("content"),
                                 elsewhere.getChildFile ("content/ebu-r128"), data.getChildFile ("temp"));
    EXPECT_VAR_EQ (cover->call ("writefile", { cover.folder ("content") + "/asset.png", "planted" }), juce::var (false));
    EXPECT_EQ (elsewhere.getChildFile ("content/ebu-r128/asset.png").loadFileAsString(), "ebu-r128's content/ebu-r128/asset.png");

    const auto beside = startRun ("asset.png.recipe", data.getChildFile ("recipes"), elsewhere.getChildFile ("content"),
                                  elsewhere.getChildFile ("content/ebu-r128"), data.getChildFile ("temp"));
    EXPECT_VAR_EQ (beside->call ("writefile", { beside.folder ("content") + "/cover.png", "own" }), juce::var (true));
    EXPECT_EQ (elsewhere.getChildFile ("content/asset.png/cover.png").loadFileAsString(), "own");
}

// The tools folder is every run's, as the settings name it: wherever they put
// it, one that is, holds or lies in another recipe's folders is no run's, nor
// is a run's folder that lies in it.
TEST_F (ProgramFolders, TheToolsFolderNamesOnlyItsOwnFolder)
{
    const auto content = elsewhere.getChildFile ("content"), output = elsewhere.getChildFile ("output");
    const auto tools = elsewhere.getChildFile ("tools");
    write (tools.getChildFile ("output/ebu-r128/report.html"), "ebu-r128's report among the tools");

    const juce::String holds = " holds every recipe's work, not this run's own: nothing is changed there";
    const juce::String liesIn = " lies in another recipe's folder, not in one of its own: nothing is changed there";

    const struct { const char* name; juce::File bin, output; const char* belowBin; const char* ownFolder; juce::String note; } cases[] {
        { "another recipe's output folder", output.getChildFile ("ebu-r128"), output, "report.html", "bin", liesIn },
        { "every recipe's content folder", content, output, "ebu-r128/asset.png", "bin", holds },
        { "the folder every work folder lies in", elsewhere, output, "output/ebu-r128/report.html", "bin", holds },
        { "the folder every recipe's output lies in", tools, tools.getChildFile ("output"), "output/ebu-r128/report.html", "output", liesIn },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = snapshot ({ data, elsewhere });
        const auto run = startRun ("loudness.recipe", data.getChildFile ("recipes"), content, c.output, data.getChildFile ("temp"), c.bin);
        const auto planted = c.bin.getFullPathName() + "/" + c.belowBin;

        EXPECT_VAR_EQ (run->call ("writefile", { planted, "planted" }), juce::var (false));
        EXPECT_VAR_EQ (run->call ("appendfile", { planted, "planted" }), juce::var (false));
        EXPECT_VAR_EQ (run->call ("deletefile", { planted }), juce::var (false));
        EXPECT_EQ (snapshot ({ data, elsewhere }), before);
        EXPECT_TRUE (run->logLines().contains ("The run's " + juce::String (c.ownFolder) + " folder " + run.folder (c.ownFolder) + c.note))
            << run->logLines().joinIntoString ("\n");
    }

    // Beside the others it is the run's, and so is the run's output.
    const auto beside = startRun ("loudness.recipe", data.getChildFile ("recipes"), content, output, data.getChildFile ("temp"), tools);
    beside->app.clearCalls();
    EXPECT_VAR_EQ (beside->call ("writefile", { tools.getFullPathName() + "/tool.sh", "own" }), juce::var (true));
    EXPECT_VAR_EQ (beside->call ("writefile", { beside.folder ("output") + "/a.txt", "own" }), juce::var (true));
    EXPECT_TRUE (beside->logLines().isEmpty()) << beside->logLines().joinIntoString ("\n");
}

// Other names of another recipe's files, made outside the data folder: what a
// run writes through one never shows under the recipe's own names. A name of
// its own is given a file of its own; through a link it is refused.
TEST_F (ProgramFolders, AWriteThroughAnotherNameOfAFileLeavesItsOtherNamesAsTheyWere)
{
    write (data.getChildFile ("content/ebu-r128/covers/c.png"), "ebu-r128's cover");
    const auto links = place.getChildFile ("links");
    ASSERT_TRUE (links.createDirectory().wasOk());

    const auto run = startRun ("loudness.recipe", data.getChildFile ("recipes"), data.getChildFile ("content"),
                               data.getChildFile ("output"), data.getChildFile ("temp"));
    const auto own = run.folder ("output");
    ASSERT_VAR_EQ (run->call ("makeFolder", { own }), juce::var (true));

    const auto linkTo = [] (const juce::File& original, const juce::File& other)
    {
        EXPECT_EQ (::link (original.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0) << other.getFullPathName();
        return other.getFullPathName();
    };

    const auto symlinkTo = [] (const juce::String& text, const juce::String& at)
    {
        EXPECT_EQ (::symlink (text.toRawUTF8(), at.toRawUTF8()), 0) << at;
        return at;
    };

    const auto asset = data.getChildFile ("content/ebu-r128/asset.png"), cover = data.getChildFile ("content/ebu-r128/covers/c.png");
    ASSERT_EQ (::chmod (asset.getFullPathName().toRawUTF8(), 0640), 0);

    const struct { const char* native; juce::String written; bool answer; juce::String shown; } cases[] {
        { "appendfile", linkTo (asset, links.getChildFile ("asset.png")), true, "ebu-r128's content/ebu-r128/asset.png+" },
        { "appendfile", linkTo (cover, links.getChildFile ("c.png")), true, "ebu-r128's cover+" },
        { "appendfile", symlinkTo (linkTo (cover, links.getChildFile ("again.png")), own + "/cover.png"), false, "ebu-r128's cover" },
        { "writefile", linkTo (asset, links.getChildFile ("written.png")), true, "+" },
    };

    const auto before = snapshot ({ data });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " " + c.written);
        EXPECT_VAR_EQ (run->call (c.native, { c.written, "+" }), juce::var (c.answer));
        EXPECT_EQ (juce::File (c.written).loadFileAsString(), c.shown);
        EXPECT_EQ (snapshot ({ data }), before);
    }

    // The names written through are files of their own now, with the mode
    // the file had; the recipe's own names still share theirs.
    struct stat appended {}, original {};
    ASSERT_EQ (::stat (links.getChildFile ("asset.png").getFullPathName().toRawUTF8(), &appended), 0);
    ASSERT_EQ (::stat (asset.getFullPathName().toRawUTF8(), &original), 0);
    EXPECT_EQ (appended.st_nlink, 1u);
    EXPECT_NE (appended.st_ino, original.st_ino);
    EXPECT_EQ (appended.st_mode & 07777, 0640u);
    EXPECT_EQ (original.st_nlink, 1u);
}

// The recipes folder and every recipe's work folders, moved out of the data
// folder by the settings: a run changes only its own folders there, as inside
// the data folder, whichever native it uses.
TEST_F (ProgramFolders, TheProgramsFoldersAreKeptWhereverTheSettingsPutThem)
{
    const auto recipes = elsewhere.getChildFile ("recipes");
    const auto run = startRun ("loudness.recipe", recipes, elsewhere.getChildFile ("content"), elsewhere.getChildFile ("output"),
                               elsewhere.getChildFile ("temp"));
    const auto source = place.getChildFile ("source.txt");
    write (source, "planted");

    const auto at = [this] (const char* name) { return elsewhere.getChildFile (name).getFullPathName(); };
    const auto from = source.getFullPathName();
    const auto own = run.folder ("output");

    const struct { const char* native; Arguments arguments; } refused[] {
        { "deletefile",      { at ("recipes/ebu-r128.recipe") } },
        { "writefile",       { at ("recipes/podcast.recipe"), "planted" } },
        { "writefile",       { at ("recipes/planted.recipe"), "planted" } },
        { "appendfile",      { at ("recipes/podcast.recipe"), "planted" } },
        { "copyfile",        { from, at ("recipes/planted.recipe") } },
        { "renamefile",      { at ("recipes/ebu-r128.recipe"), own + "/taken.recipe" } },
        { "renamefile",      { at ("recipes"), at ("recipes-moved") } },
        { "deletefolder",    { at ("recipes") } },
        { "makeFolder",      { at ("recipes/sub") } },
        { "deletefile",      { at ("output/ebu-r128/report.html") } },
        { "writefile",       { at ("content/ebu-r128/asset.png"), "planted" } },
        { "writefile",       { at ("output/loose.wav"), "planted" } },
        { "deletefolder",    { at ("temp/ebu-r128") } },
        { "deletefolder",    { at ("output") } },
        { "deletefolder",    { elsewhere.getFullPathName() } },
        { "renamefile",      { at ("content"), at ("content-moved") } },
    };

    const auto before = snapshot ({ elsewhere });

    for (const auto& c : refused)
    {
        SCOPED_TRACE (juce::String (c.native) + " " + c.arguments[0].toString());
        run->app.clearCalls();
        EXPECT_VAR_EQ (run->call (c.native, c.arguments), juce::var (false));
        EXPECT_TRUE (run->logLines().size() == 1 && run->logLines()[0].startsWith (juce::String (c.native) + " refused /"))
            << run->logLines().joinIntoString ("\n");
    }

    EXPECT_EQ (snapshot ({ elsewhere }), before);

    // The run's own folders there are its own.
    for (const auto* key : { "output", "content", "temp" })
    {
        const auto folder = run.folder (key);
        EXPECT_VAR_EQ (run->call ("writefile", { folder + "/a/b.txt", "own" }), juce::var (true)) << key;
        EXPECT_VAR_EQ (run->call ("renamefile", { folder + "/a/b.txt", folder + "/c.txt" }), juce::var (true)) << key;
        EXPECT_VAR_EQ (run->call ("deletefolder", { folder }), juce::var (true)) << key;
    }

    // A recipes folder the settings name now, while the run goes on, is kept too.
    const auto later = place.getChildFile ("later-recipes");
    write (later.getChildFile ("x.recipe"), "x");
    run->app.setStoreEntry ("allowed_folders", "recipes", later.getFullPathName());
    FileBoundary::folderSettingsChanged();
    EXPECT_VAR_EQ (run->call ("deletefile", { later.getChildFile ("x.recipe").getFullPathName() }), juce::var (false));
    EXPECT_TRUE (later.getChildFile ("x.recipe").existsAsFile());
}

// A link deeper in a moved tree than the walk that judges the links goes is
// never moved unjudged: the move is refused as a whole.
TEST_F (ProgramFolders, AMoveOfATreeDeeperThanItsLinksAreJudgedIsRefused)
{
    const auto run = startRun ("mover.recipe", data.getChildFile ("recipes"), data.getChildFile ("content"),
                               data.getChildFile ("output"), data.getChildFile ("temp"));
    const auto temp = run.folder ("temp");
    ASSERT_VAR_EQ (run->call ("makeFolder", { temp }), juce::var (true));

    const struct { int depth; juce::String linkText; bool moved; } cases[] {
        { 263, data.getChildFile ("spices.json").getFullPathName(), false },   // below the walk: not judged, so not moved
        { 263, "x", false },                                                   // nothing below it is judged, harmless or not
        { 100, data.getChildFile ("spices.json").getFullPathName(), false },   // judged, and leads into the data folder
        { 100, "x", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.depth) + " levels, a link to " + c.linkText);
        const auto tree = place.getChildFile ("tree-" + juce::String ((int) (&c - cases)));
        std::string deepest = tree.getFullPathName().toStdString();

        for (int level = 0; level < c.depth; ++level)
            deepest += "/d";

        std::filesystem::create_directories (deepest);
        ASSERT_EQ (::symlink (c.linkText.toRawUTF8(), (deepest + "/link").c_str()), 0);

        const auto target = temp + "/" + tree.getFileName();
        EXPECT_VAR_EQ (run->call ("renamefile", { tree.getFullPathName(), target }), juce::var (c.moved));
        EXPECT_EQ (juce::File (target).isDirectory(), c.moved);
        EXPECT_EQ (tree.isDirectory(), ! c.moved);
    }
}

// What a run may make it may remove: nothing is made deeper than a removal
// goes, and a tree that lies deeper (moved there by a tool) is left, and said.
TEST_F (ProgramFolders, WhatARunMayMakeItMayRemove)
{
    const auto run = startRun ("deep.recipe", data.getChildFile ("recipes"), data.getChildFile ("content"),
                               data.getChildFile ("output"), data.getChildFile ("temp"));
    const auto own = run.folder ("output");
    const auto below = [&own] (int levels) { return own + juce::String::repeatedString ("/d", levels); };
    const auto room = FolderWalk::maxTreeDepth - own.retainCharacters ("/").length();
    const juce::String tooDeep = ": it would lie deeper than the " + juce::String (FolderWalk::maxTreeDepth) + " levels a folder may have";

    const struct { const char* native; Arguments arguments; bool answer; } cases[] {
        { "makeFolder", { below (room) }, true },
        { "makeFolder", { below (room + 1) }, false },
        { "makeFolder", { below (1000) }, false },
        { "writefile",  { below (room + 1), "too deep" }, false },
        { "writefile",  { below (room - 1) + "/file.txt", "deep" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " " + juce::String (c.arguments[0].toString().length()) + " bytes");
        run->app.clearCalls();
        EXPECT_VAR_EQ (run->call (c.native, c.arguments), juce::var (c.answer));
        EXPECT_EQ (run->logLines(), c.answer ? juce::StringArray() : juce::StringArray (juce::String (c.native) + " refused "
                                                                                        + c.arguments[0].toString() + tooDeep));
    }

    EXPECT_TRUE (juce::File (below (room)).isDirectory());
    EXPECT_FALSE (juce::File (below (room + 1)).exists());
    EXPECT_VAR_EQ (run->call ("deletefolder", { own }), juce::var (true));
    EXPECT_FALSE (juce::File (own).exists());

    // Deeper than any removal goes, below the folder removed.
    const auto deepest = own + "/tree" + juce::String::repeatedString ("/d", FolderWalk::maxTreeDepth);
    ASSERT_TRUE (std::filesystem::create_directories (deepest.toStdString()));
    run->app.clearCalls();
    EXPECT_VAR_EQ (run->call ("deletefolder", { own }), juce::var (false));
    EXPECT_EQ (run->logLines(), juce::StringArray ("deletefolder refused " + deepest + ": it lies more than "
                                                   + juce::String (FolderWalk::maxTreeDepth) + " levels below the folder removed"));
    EXPECT_TRUE (juce::File (deepest).isDirectory());
}

// A "\" in a recipe's file name is a letter of its folders' names: writing in
// them lands in them, never in the folder of the recipe the text before the
// "\" names.
TEST_F (ProgramFolders, ARecipeFileNameWithABackslashKeepsItsOwnFolders)
{
    const auto run = startRun ("ebu-r128\\asset.png.recipe", data.getChildFile ("recipes"), data.getChildFile ("content"),
                               data.getChildFile ("output"), data.getChildFile ("temp"));
    const auto output = run.folder ("output"), content = run.folder ("content");
    ASSERT_EQ (output, data.getChildFile ("output").getFullPathName() + "/ebu-r128\\asset.png");
    run->app.clearCalls();
    const auto others = snapshot ({ data.getChildFile ("output/ebu-r128"), data.getChildFile ("content/ebu-r128") });

    const auto wav = place.getChildFile ("take.wav");
    ASSERT_TRUE (testsignals::writeWav (wav, testsignals::sine (48000, 1, 0.2, 1000.0, -20.0), 16));

    EXPECT_VAR_EQ (run->call ("writefile", { output + "/notes.txt", "own" }), juce::var (true));
    EXPECT_VAR_EQ (run->call ("makeFolder", { content }), juce::var (true));
    EXPECT_VAR_EQ (run->call ("writefile", { content + "\\cover.png", "own" }), juce::var (true));   // a Windows-written join
    EXPECT_VAR_EQ (run->call ("copyfile", { output + "/notes.txt", output + "/copy.txt" }), juce::var (true));
    EXPECT_FALSE (run->call ("levelFileProcess", { wav.getFullPathName(), output + "/take_gain.wav", juce::var (new juce::DynamicObject()) })
                      .hasProperty ("error"));

    EXPECT_EQ (testing_support::listTree (juce::File (output)), juce::StringArray ({ "copy.txt", "notes.txt", "take_gain.wav" }));
    EXPECT_EQ (testing_support::listTree (juce::File (content)), juce::StringArray ({ "cover.png" }));
    EXPECT_EQ (snapshot ({ data.getChildFile ("output/ebu-r128"), data.getChildFile ("content/ebu-r128") }), others);
    EXPECT_VAR_EQ (run->call ("deletefolder", { output }), juce::var (true));
    EXPECT_TRUE (run->logLines().isEmpty()) << run->logLines().joinIntoString ("\n");
}
