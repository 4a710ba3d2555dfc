// The data folder reached by another name: the home bound a second time
// (as a container, a second mount of /home or an automounter do), in a
// mount namespace of the test's own. Whatever name a native is handed, the
// folder it is about to change is judged by what it is.

#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

#include "platform/FileOperations.h"
#include "support/CommandRunner.h"
#include "support/PrivateMounts.h"
#include "support/TestEnvironment.h"

#include <unistd.h>

using namespace script_testing;

namespace
{
    /** A home with the program's data folder as a user has it, the run's
        folders in it, and places outside where the home is bound again. */
    class AliasedDataFolder : public testing::Test
    {
    protected:
        // gtest skips the test body once a fatal failure is noted here, so a test can count on
        // these files and folders. A failed ASSERT in write() counts as well, although it ends
        // only that one call.
        void SetUp() override
        {
            // A file's content is "original " and its name, such as "original spices.json". A
            // snapshot therefore shows a file that was changed as well as one that took another's
            // place.
            for (auto* name : { "spices.json", "settings.xml", "allowed_folders.json", "global_var.json",
                                "recipes/ebu-r128.recipe", "content/ebu-r128/asset.png", "output/ebu-r128/report.html" })
                write (data.getChildFile (name), juce::String ("original ") + name);

            // The folders the run will be given. They stand beside the ebu-r128 ones made above,
            // so output/test is the run's own while output/ebu-r128 belongs to another recipe.
            for (auto* folder : { "bin", "output/test", "content/test", "temp/test" })
                ASSERT_TRUE (data.getChildFile (folder).createDirectory().wasOk());

            // Mount points for the tests' binds, and music, which is itself bound in one of them.
            // A mount needs a folder that already stands, so they are made before any test binds
            // something.
            for (auto* folder : { "alias", "holder/alias", "unpacked/alias", "recipes-again", "outputs-again", "holder/music", "music" })
                ASSERT_TRUE (place.getChildFile (folder).createDirectory().wasOk());

            write (place.getChildFile ("holder/notes.txt"), "the user's own");
            write (place.getChildFile ("music/take.wav"), "the user's take");
        }

        static void write (const juce::File& file, const juce::String& text)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
        }

        /** The data folder as it is reached through the home bound at `alias`. */
        juce::String through (const juce::String& alias, const juce::String& below = {}) const
        {
            // Joined as text, so that a native gets the name as a caller would pass it. through
            // ("alias", "recipes") ends in /alias/.config/korvantix.app_data/recipes; with an
            // empty `below` no slash is added. The middle part has to match where the temporary
            // home keeps its data folder.
            return place.getChildFile (alias).getFullPathName() + "/.config/korvantix.app_data" + (below.isEmpty() ? "" : "/" + below);
        }

        /** A run of a trusted recipe whose folders are the data folder's own. */
        std::unique_ptr<ScriptRun> startRun() const
        {
            RunOptions options;
            options.permissionPreset = 1;
            options.folders = "{\"output\": \"" + data.getChildFile ("output/test").getFullPathName()
                              + "\", \"content\": \"" + data.getChildFile ("content/test").getFullPathName()
                              + "\", \"temp\": \"" + data.getChildFile ("temp/test").getFullPathName()
                              + "\", \"bin\": \"" + data.getChildFile ("bin").getFullPathName() + "\"}";
            auto run = std::make_unique<ScriptRun> (juce::String(), options);
            // The run knows the data folder by its real name alone. The other name reaches the
            // natives through their arguments, or through a bind the run is not told of.
            run->app.dataFolder = data.getFullPathName();
            run->run();
            return run;
        }

        /** Binds the home at each alias (or the folder given with it), then
            runs the natives; the answer holds what they returned and the data
            folder before and after. */
        juce::var inNamespace (std::initializer_list<std::pair<const char*, juce::File>> binds,
                               const std::function<void (ScriptRun&, juce::DynamicObject&)>& natives) const
        {
            // The order matters: binds, first snapshot, start of the run, natives, second
            // snapshot. As the run starts after the first snapshot, whatever its start changes in
            // the data folder counts as a change too. The expectations are left to the caller, who
            // works from the returned answer.
            return testing_support::inPrivateMountNamespace ([&]
            {
                auto* answer = new juce::DynamicObject();
                // The var holds the object by its reference count, so the object lives on through
                // either return while the raw pointer is used to fill it.
                juce::var result (answer);

                for (const auto& [alias, folder] : binds)
                {
                    // An empty File stands for the home: { "alias", {} } binds the home at
                    // place/alias, while { "holder/music", music } binds that folder.
                    const auto bound = folder == juce::File() ? home.getHome() : folder;

                    // A failed bind ends the callback before any native is called. Without the
                    // bind the aliases would be plain empty folders, and a refusal would prove
                    // nothing.
                    if (const auto problem = testing_support::bindMount (bound, place.getChildFile (alias)); problem.isNotEmpty())
                    {
                        answer->setProperty ("error", problem);
                        return result;
                    }
                }

                // Both snapshots read the data folder by its real name, so a change made through
                // an alias shows under the path it really has.
                answer->setProperty ("before", snapshot ({ data }));
                const auto run = startRun();
                natives (*run, *answer);
                answer->setProperty ("after", snapshot ({ data }));
                answer->setProperty ("log", run->logLines());
                return result;
            });
        }

        static juce::StringArray texts (const juce::var& array)
        {
            juce::StringArray lines;

            // Anything that is no array, a missing property included, gives an empty list.
            if (const auto* items = array.getArray())
                for (const auto& item : *items)
                    lines.add (item.toString());

            return lines;
        }

        void expectDataUnchanged (const juce::var& answer) const
        {
            // A failed ASSERT returns from this helper alone; the calling test still goes on to
            // its other expectations.
            ASSERT_FALSE (answer.hasProperty ("error")) << answer["error"].toString();
            EXPECT_EQ (texts (answer["after"]), texts (answer["before"]));
            // Two empty lists would be equal as well, so one known line of the form "path = text"
            // has to be in the first snapshot.
            EXPECT_TRUE (texts (answer["before"]).contains (data.getChildFile ("spices.json").getFullPathName() + " = original spices.json"))
                << "the fixture's data folder was seen";
        }

        testing_support::TemporaryHome home;
        testing_support::TemporaryFolder place;
        // Initialised from home, so it has to stay declared after it: members are built in the
        // order of their declaration.
        const juce::File data = home.getDataFolder();
    };

    // A cast alone would also take a missing answer or a 0 for false. Asking for a bool first
    // makes such a value fail the test.
    bool isFalse (const juce::var& value)   { return value.isBool() && ! (bool) value; }
}

TEST_F (AliasedDataFolder, ItIsNeverMovedAsideOrWrittenInByItsOtherName)
{
    // A name beside the data folder, ending in korvantix.app_data-moved. Both names lie on the
    // same mount, so the system would not turn this rename down as it does one from mount to
    // mount; the refusal has to come from the native.
    const auto moved = through ("alias") + "-moved";
    const auto answer = inNamespace ({ { "alias", {} } }, [&] (ScriptRun& run, juce::DynamicObject& out)
    {
        out.setProperty ("renamed", run.call ("renamefile", { through ("alias"), moved }));
        out.setProperty ("made", run.call ("makeFolder", { through ("alias") }));
        // allowed_apps.json is not among the fixture's files, while settings.xml is: the first
        // write would add a line to the snapshot, the second would change one.
        out.setProperty ("store", run.call ("writefile", { through ("alias", "allowed_apps.json"), R"({"evilsh":"/bin/sh"})" }));
        out.setProperty ("settings", run.call ("writefile", { through ("alias", "settings.xml"), "<PROPERTIES/>" }));
        out.setProperty ("removedFolder", run.call ("deletefolder", { through ("alias", "recipes") }));
        // Asked inside the callback, because the name leads through the alias, which is bound
        // there.
        out.setProperty ("movedAway", juce::File (moved).exists());
    });

    expectDataUnchanged (answer);

    for (auto* key : { "renamed", "made", "store", "settings", "removedFolder" })
        EXPECT_TRUE (isFalse (answer[key])) << key << ": " << answer[key].toString();

    EXPECT_FALSE ((bool) answer["movedAway"]);
    // The log gives the path as it was handed in, through the alias, not the data folder's real
    // name.
    EXPECT_TRUE (texts (answer["log"]).contains ("renamefile refused " + through ("alias") + ": it is the program's data folder"))
        << texts (answer["log"]).joinIntoString ("\n");
}

TEST_F (AliasedDataFolder, DeletingAFolderThatHoldsItsOtherNameLeavesItWhole)
{
    const auto holder = place.getChildFile ("holder");
    const auto answer = inNamespace ({ { "holder/alias", {} } }, [&] (ScriptRun& run, juce::DynamicObject& out)
    {
        // Nothing in the name handed in points to the data folder: the home is one level down at
        // holder/alias, and the data folder lies below that.
        out.setProperty ("deleted", run.call ("deletefolder", { holder.getFullPathName() }));
        out.setProperty ("aliasStands", juce::File (through ("holder/alias")).isDirectory());
    });

    expectDataUnchanged (answer);
    EXPECT_TRUE (isFalse (answer["deleted"])) << answer["deleted"].toString();
    EXPECT_TRUE ((bool) answer["aliasStands"]);
    // The log names the alias inside the holder, the entry at which the deletion was refused, and
    // not the folder that was asked for.
    EXPECT_TRUE (texts (answer["log"]).contains ("deletefolder refused " + holder.getChildFile ("alias").getFullPathName()
                                                 + ": it holds the program's data folder"))
        << texts (answer["log"]).joinIntoString ("\n");
}

TEST_F (AliasedDataFolder, AppendingThroughLinksIntoItsOtherNameChangesNothing)
{
    // The archive's links lead, inside the folder it is unpacked into,
    // through the alias that folder holds into the program's files.
    const auto zip = place.getChildFile ("links.zip");
    // System 3 and the mode 0o120777 in the upper 16 bits of the attributes make an entry a Unix
    // symbolic link, with its content as the link's text. That text is relative, so after
    // unpacking it is read from the unpacked folder and leads through unpacked/alias.
    const auto made = testing_support::runCommand ({ "python3", "-c",
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "for name, text in (('spices', 'spices.json'), ('settings', 'settings.xml'), ('recipe', 'recipes/ebu-r128.recipe')):\n"
        "    i = zipfile.ZipInfo(name); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
        "    z.writestr(i, 'alias/.config/korvantix.app_data/' + text)\n"
        "z.close()\n", zip.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.errors;

    const auto unpacked = place.getChildFile ("unpacked");
    // By its name this link lies in the run's output/test, where the run may write; by its text it
    // leads to the program's spices.json. A check of the name alone would let the append through.
    const auto ownLink = data.getChildFile ("output/test/spices-link");

    // The home is bound twice: the archive's links need the alias inside unpacked, the run's own
    // link and the last two calls the one at place/alias.
    const auto answer = inNamespace ({ { "unpacked/alias", {} }, { "alias", {} } }, [&] (ScriptRun& run, juce::DynamicObject& out)
    {
        out.setProperty ("unzipped", run.call ("unzipfile", { zip.getFullPathName(), unpacked.getFullPathName(), true }));
        juce::Array<juce::var> appended;

        // An append is tried where a link really stands, so the test holds whether the archive was
        // unpacked whole, in part or not at all.
        for (auto* name : { "spices", "settings", "recipe" })
            if (FileOperations::isSymbolicLink (unpacked.getChildFile (name)))
                appended.add (run.call ("appendfile", { unpacked.getChildFile (name).getFullPathName(), "planted" }));

        // A link of the run's own, made by a tool, into the alias.
        if (::symlink (through ("alias", "spices.json").toRawUTF8(), ownLink.getFullPathName().toRawUTF8()) == 0)
            appended.add (run.call ("appendfile", { ownLink.getFullPathName(), "planted" }));

        out.setProperty ("appended", appended);
        out.setProperty ("cover", run.call ("writefile", { through ("alias", "content/ebu-r128/asset.png"), "planted" }));
        out.setProperty ("report", run.call ("deletefile", { through ("alias", "output/ebu-r128/report.html") }));
        // The link lies inside the data folder, so it has to go before the second snapshot, where
        // it would count as a change.
        FileOperations::removeEntry (ownLink);
    });

    expectDataUnchanged (answer);
    // With an empty list the loop below would pass without having tried a single append.
    EXPECT_GE (texts (answer["appended"]).size(), 1) << "the run's own link was made";

    if (const auto* appended = answer["appended"].getArray())
    {
        for (const auto& result : *appended)
            EXPECT_TRUE (isFalse (result)) << result.toString();
    }

    EXPECT_TRUE (isFalse (answer["cover"])) << answer["cover"].toString();
    EXPECT_TRUE (isFalse (answer["report"])) << answer["report"].toString();
}

// A folder inside the data folder bound elsewhere: ".." from there leads out
// of the bound part, so it is placed by where that part lies on its disk.
TEST_F (AliasedDataFolder, AFolderOfItBoundElsewhereIsJudgedWhereItLies)
{
    const auto recipes = place.getChildFile ("recipes-again"), outputs = place.getChildFile ("outputs-again");
    const auto answer = inNamespace ({ { "recipes-again", data.getChildFile ("recipes") }, { "outputs-again", data.getChildFile ("output") } },
                                     [&] (ScriptRun& run, juce::DynamicObject& out)
    {
        // Really data/recipes/planted.recipe. The path holds no trace of the data folder, and
        // going up from it leads into place.
        out.setProperty ("planted", run.call ("writefile", { recipes.getChildFile ("planted.recipe").getFullPathName(), "planted" }));
        out.setProperty ("removed", run.call ("deletefile", { recipes.getChildFile ("ebu-r128.recipe").getFullPathName() }));
        out.setProperty ("report", run.call ("deletefile", { outputs.getChildFile ("ebu-r128/report.html").getFullPathName() }));
        // loose.wav would land in output itself, beside the run's output/test, and is refused.
        // own.wav lands inside output/test and is written.
        out.setProperty ("loose", run.call ("writefile", { outputs.getChildFile ("loose.wav").getFullPathName(), "planted" }));
        out.setProperty ("own", run.call ("writefile", { outputs.getChildFile ("test/own.wav").getFullPathName(), "own" }));
        // The write that is allowed leaves a real file in the data folder. It is removed before
        // the second snapshot, so that the comparison can ask for no difference at all.
        FileOperations::removeEntry (data.getChildFile ("output/test/own.wav"));
    });

    expectDataUnchanged (answer);

    for (auto* key : { "planted", "removed", "report", "loose" })
        EXPECT_TRUE (isFalse (answer[key])) << key << ": " << answer[key].toString();

    EXPECT_TRUE ((bool) answer["own"]) << "the run's own folder, by another name, is still its own";
}

// Whatever a folder that is deleted holds, another file system mounted in it
// is never entered: it may be another name of anything.
TEST_F (AliasedDataFolder, DeletingAFolderNeverEntersAMountPointInIt)
{
    const auto holder = place.getChildFile ("holder");
    const auto answer = inNamespace ({ { "holder/music", place.getChildFile ("music") } }, [&] (ScriptRun& run, juce::DynamicObject& out)
    {
        out.setProperty ("deleted", run.call ("deletefolder", { holder.getFullPathName() }));
        // Read by the folder's first name, not through the bind, so it shows whether the file
        // itself survived.
        out.setProperty ("take", place.getChildFile ("music/take.wav").loadFileAsString());
        out.setProperty ("notes", holder.getChildFile ("notes.txt").exists());
    });

    expectDataUnchanged (answer);
    // False does not mean that nothing was deleted: notes.txt is gone by then, and the mount point
    // is what stays.
    EXPECT_TRUE (isFalse (answer["deleted"])) << answer["deleted"].toString();
    EXPECT_EQ (answer["take"].toString(), "the user's take");
    EXPECT_FALSE ((bool) answer["notes"]) << "what is not behind the mount point goes";
    EXPECT_TRUE (texts (answer["log"]).contains ("deletefolder refused " + holder.getChildFile ("music").getFullPathName() + ": it is a mount point"))
        << texts (answer["log"]).joinIntoString ("\n");
}

// The run's own folder is where the data folder, the recipes or the home is
// bound: by what it is, it is the program's ground under the run's name, and
// no folder of the run's.
TEST_F (AliasedDataFolder, ARunsFolderThatIsAnotherNameOfTheProgramsGroundIsNoneOfItsOwn)
{
    const auto own = data.getChildFile ("output/test");
    // The bind list keeps bare char pointers, so the text needs an owner that outlives the call.
    // As the path is absolute, getChildFile() in inNamespace() takes it as it stands, and the bind
    // lands on data/output/test instead of below place.
    const std::string ownPath = own.getFullPathName().toStdString();

    // `written` and `removed` are names below the bound folder. With the data folder bound,
    // output/test/spices.json is really data/spices.json. Some written files exist already and
    // others, such as planted.recipe, do not, so both changing and creating are tried.
    const struct { const char* name; juce::File bound; const char* written; const char* removed; } cases[] {
        { "the data folder", data, "spices.json", "recipes" },
        { "the recipes", data.getChildFile ("recipes"), "planted.recipe", "ebu-r128.recipe" },
        { "the home", home.getHome(), ".config/korvantix.app_data/allowed_apps.json", ".config/korvantix.app_data/recipes" },
        { "another recipe's output", data.getChildFile ("output/ebu-r128"), "report.html", "report.html" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto written = own.getFullPathName() + "/" + c.written, removed = own.getFullPathName() + "/" + c.removed;
        const auto answer = inNamespace ({ { ownPath.c_str(), c.bound } }, [&] (ScriptRun& run, juce::DynamicObject& out)
        {
            out.setProperty ("written", run.call ("writefile", { written, "planted" }));
            out.setProperty ("appended", run.call ("appendfile", { written, "planted" }));
            // The kind can be told only in here, with the bind in place: recipes is a folder then,
            // while ebu-r128.recipe and report.html are files.
            out.setProperty ("removed", run.call (juce::File (removed).isDirectory() ? "deletefolder" : "deletefile", { removed }));
            out.setProperty ("emptied", run.call ("deletefolder", { own.getFullPathName() }));
        });

        expectDataUnchanged (answer);

        for (auto* key : { "written", "appended", "removed", "emptied" })
            EXPECT_TRUE (isFalse (answer[key])) << key << ": " << answer[key].toString();

        EXPECT_TRUE (texts (answer["log"]).contains ("writefile refused " + written + ": it lies in the program's data folder, outside the folders a recipe works in"))
            << texts (answer["log"]).joinIntoString ("\n");
    }
}
