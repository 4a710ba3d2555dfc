#include <gtest/gtest.h>

#include "platform/FileBoundary.h"
#include "platform/FileOperations.h"
#include "support/TestEnvironment.h"

#include <climits>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using testing_support::TemporaryFolder;
using FileBoundary::Change;

namespace
{
    void link (const juce::File& at, const juce::String& text)
    {
        ASSERT_EQ (::symlink (text.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
    }

    juce::String realPath (const juce::File& file)
    {
        char buffer[PATH_MAX];
        return ::realpath (file.getFullPathName().toRawUTF8(), buffer) != nullptr ? juce::String (buffer) : juce::String();
    }

    // A home with a data folder inside and its work folders, a place outside,
    // and links that lead from one to the other.
    class FileBoundaryTest : public testing::Test
    {
    protected:
        FileBoundaryTest()
        {
            for (auto* folder : { "home/.config/data/recipes", "home/.config/data/output/run", "home/.config/data/bin",
                                  "home/Music", "outside" })
                EXPECT_TRUE (at (folder).createDirectory().wasOk());

            EXPECT_TRUE (at ("home/.config/data/spices.json").replaceWithText ("{}"));
            link (at ("outside/to-data"), data().getFullPathName());
            link (at ("outside/to-spices"), "../home/.config/data/spices.json");
            link (at ("outside/dangling"), data().getFullPathName() + "/allowed_apps.json");
            link (at ("outside/loop"), "loop");
            link (at ("home/.config/data/output/run/up"), "../..");
        }

        juce::File at (const juce::String& path) const  { return temp.getFolder().getChildFile (path); }
        juce::File data() const                          { return at ("home/.config/data"); }

        FileBoundary::Areas areas() const
        {
            FileBoundary::Areas a;
            a.dataFolder = data();
            a.homeFolder = at ("home");
            a.workFolders = { data().getChildFile ("output/run"), data().getChildFile ("bin") };
            a.dataWorkFolderNames = { "output", "content", "temp", "bin" };
            return a;
        }

        TemporaryFolder temp;
    };
}

TEST_F (FileBoundaryTest, ResolvingFollowsLinksAsTheSystemDoes)
{
    // Existing paths: exactly what the kernel's own walk gives.
    for (auto* path : { "outside/to-data", "outside/to-spices", "outside/to-data/output/run/up/recipes",
                        "home/.config/data/output/run/up/bin", "outside/to-data/../data/spices.json",
                        "outside/to-data/./recipes" })
    {
        const auto file = juce::File::createFileWithoutCheckingPath (temp.getFolder().getFullPathName() + "/" + path);
        EXPECT_EQ (FileBoundary::resolve (file).getFullPathName(), realPath (file)) << path;
    }

    // A missing tail stays below its nearest existing ancestor, resolved; a
    // dangling link leads to where it points.
    EXPECT_EQ (FileBoundary::resolve (at ("outside/to-data/new/deep.txt")).getFullPathName(),
               realPath (data()) + "/new/deep.txt");
    EXPECT_EQ (FileBoundary::resolve (at ("outside/dangling")).getFullPathName(), realPath (data()) + "/allowed_apps.json");
    EXPECT_EQ (FileBoundary::resolve (at ("outside/loop")), juce::File()) << "a loop has no place";
    EXPECT_EQ (FileBoundary::resolve (juce::File ("/")).getFullPathName(), "/");
}

TEST_F (FileBoundaryTest, KeepsTheDataFolderItsAncestorsAndTheHomeFromRemoval)
{
    const FileBoundary::Check check (areas());

    const struct { const char* path; bool writeRefused, removeRefused; } cases[] {
        { "home/.config/data", true, true },
        { "home/.config", true, true },
        { "home", true, true },
        { "", true, true },                                          // the temporary folder above home
        { "home/.config/data/spices.json", true, true },
        { "home/.config/data/allowed_apps.json", true, true },       // a store not made yet
        { "home/.config/data/settings.xml", true, true },
        { "home/.config/data/recipes/new.recipe", true, true },
        { "home/.config/data/output", true, true },                  // every recipe's outputs
        { "home/.config/data/output/other/x.wav", true, true },
        { "home/.config/data/instance", true, true },
        { "outside/to-data/spices.json", true, true },
        { "outside/to-spices", true, false },                        // removed as itself, the store stays
        { "outside/dangling", true, false },
        { "outside/loop", true, false },                             // removed as itself, it leads nowhere
        { "outside/loop/x", true, true },
        { "home/.config/data/output/run/up/spices.json", true, true },
        { "home/.config/data/output/run", false, false },
        { "home/.config/data/output/run/a/b.wav", false, false },
        { "home/.config/data/bin/tool", false, false },
        { "outside/to-data/bin/tool", false, false },               // the work folder, by a link to it
        { "home/Music/take.wav", false, false },
        { "outside/new.txt", false, false },
    };

    for (const auto& c : cases)
    {
        const auto file = juce::String (c.path).isEmpty() ? temp.getFolder() : at (c.path);
        EXPECT_EQ (check.refusal (file, Change::write).isNotEmpty(), c.writeRefused) << c.path;
        EXPECT_EQ (check.refusal (file, Change::remove).isNotEmpty(), c.removeRefused) << c.path;
    }

    EXPECT_EQ (check.refusal (juce::File ("/"), Change::write), "it holds the program's data folder");
    EXPECT_EQ (check.refusal (data(), Change::remove), "it is the program's data folder");
    EXPECT_EQ (check.refusal (data().getChildFile ("spices.json"), Change::write),
               "it lies in the program's data folder, outside the folders a recipe works in");
}

TEST_F (FileBoundaryTest, TheHomeFolderItselfIsRefusedOnlyForRemoval)
{
    // A data folder beside the program (portable): the home holds none of it.
    TemporaryFolder programFolder;
    auto a = areas();
    a.dataFolder = programFolder.getChildFile ("portable-data");
    ASSERT_TRUE (a.dataFolder.createDirectory().wasOk());
    const FileBoundary::Check check (a);

    EXPECT_EQ (check.refusal (at ("home"), Change::remove), "it is the home folder");
    EXPECT_EQ (check.refusal (temp.getFolder(), Change::remove), "it holds the home folder");
    EXPECT_EQ (check.refusal (at ("home"), Change::write), juce::String()) << "the home's own files are the user's";
    EXPECT_EQ (check.refusal (at ("home/Music"), Change::remove), juce::String());
}

TEST_F (FileBoundaryTest, AWorkFolderOpensNothingOfTheProgramsOwn)
{
    // A folder setting pointed at the recipes, at the data folder itself, or
    // a run folder that is a link into the recipes: none of them counts.
    link (data().getChildFile ("output/linked"), "../recipes");
    auto a = areas();
    a.workFolders = { data().getChildFile ("recipes"), data(), data().getChildFile ("output/linked"),
                      at ("home"), juce::File() };
    const FileBoundary::Check check (a);

    EXPECT_TRUE (check.refusal (data().getChildFile ("recipes/x.recipe"), Change::write).isNotEmpty());
    EXPECT_TRUE (check.refusal (data().getChildFile ("output/linked/x.recipe"), Change::write).isNotEmpty());
    EXPECT_TRUE (check.refusal (data().getChildFile ("spices.json"), Change::write).isNotEmpty());
    EXPECT_TRUE (check.refusal (at ("home/Music/x"), Change::write).isEmpty()) << "outside the data folder as before";
}

TEST_F (FileBoundaryTest, AHardLinkToADataFileIsRefusedForWriting)
{
    const auto other = data().getChildFile ("output/run/spices-again.json");
    ASSERT_EQ (::link (data().getChildFile ("spices.json").getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
    const FileBoundary::Check check (areas());

    EXPECT_EQ (check.refusal (other, Change::write), "it is another name of a file in the program's data folder");
    EXPECT_EQ (check.refusal (other, Change::remove), juce::String()) << "removing the other name leaves the file";
}

TEST_F (FileBoundaryTest, NothingOfTheProcessOrDeviceFoldersIsATarget)
{
    // /proc/self/fd/N and /dev/fd/N lead wherever the process has a file open
    // when they are opened, not where they led when they were judged.
    link (at ("outside/to-fd"), "/proc/self/fd");
    link (at ("outside/to-shm"), "/dev/shm");
    const FileBoundary::Check check (areas());

    const struct { const char* path; bool writeRefused, removeRefused; } cases[] {
        { "/proc/self/fd/0", true, true },
        { "/proc/self/fd/987654", true, true },          // nothing open there at the check
        { "/dev/fd/987654", true, true },
        { "/proc/thread-self/fd/987654/x", true, true },
        { "/proc/self/mem", true, true },
        { "/proc", true, true },
        { "/dev/shm/x", true, true },
        { "/dev/sda", true, true },
        { "/dev/null", false, true },                    // writing into nothing loses nothing
        { "/procfs/x", false, false },                   // only the folder itself, not a name that starts alike
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (check.refusal (juce::File (c.path), Change::write).isNotEmpty(), c.writeRefused) << c.path;
        EXPECT_EQ (check.refusal (juce::File (c.path), Change::remove).isNotEmpty(), c.removeRefused) << c.path;
    }

    EXPECT_TRUE (check.refusal (at ("outside/to-fd/987654"), Change::write).isNotEmpty()) << "a link into /proc";
    EXPECT_TRUE (check.refusal (at ("outside/to-shm/x"), Change::write).isNotEmpty()) << "a link into /dev";
}

TEST_F (FileBoundaryTest, WhatIsReallyOpenedIsJudgedByItsDescriptor)
{
    const auto other = at ("outside/spices-again.json");
    ASSERT_EQ (::link (data().getChildFile ("spices.json").getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (at ("outside/own.txt").replaceWithText ("own"));
    const FileBoundary::Check check (areas());

    struct Opened
    {
        explicit Opened (const juce::String& path, int flags) : fd (::open (path.toRawUTF8(), flags | O_CLOEXEC)) {}
        ~Opened() { if (fd >= 0) ::close (fd); }
        int fd;
    };

    // Folders, opened by whatever path led there: the entry is judged where
    // the folder really is.
    const struct { juce::String folder; const char* name; bool refused; } folders[] {
        { at ("outside").getFullPathName(), "new.txt", false },
        { at ("outside/to-data").getFullPathName(), "spices.json", true },
        { at ("outside/to-data").getFullPathName(), "output/run/new.wav", false },
        { at ("outside/to-data").getFullPathName(), "output/other.wav", true },
        { data().getChildFile ("recipes").getFullPathName(), "planted.recipe", true },
        { data().getChildFile ("output/run/up").getFullPathName(), "x", true },      // the data folder, through ".."
        { "/proc/self", "x", true },
        { "/dev", "null", false },
        { "/dev", "other", true },
    };

    for (const auto& c : folders)
    {
        const Opened folder (c.folder, O_PATH | O_DIRECTORY);
        ASSERT_GE (folder.fd, 0) << c.folder;
        EXPECT_EQ (check.refusalInFolder (folder.fd, c.name, Change::write).isNotEmpty(), c.refused) << c.folder << " " << c.name;
    }

    // Files opened for writing: by their place, their file system and their
    // other names.
    const struct { juce::String file; bool refused; } files[] {
        { at ("outside/own.txt").getFullPathName(), false },
        { at ("outside/to-spices").getFullPathName(), true },
        { other.getFullPathName(), true },
        { "/proc/self/status", true },
        { "/dev/null", false },
    };

    for (const auto& c : files)
    {
        const Opened file (c.file, c.file.startsWith ("/proc") ? O_RDONLY : O_WRONLY | O_APPEND);
        ASSERT_GE (file.fd, 0) << c.file;
        EXPECT_EQ (check.refusalOfOpenedFile (file.fd).isNotEmpty(), c.refused) << c.file;
    }

    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);
    EXPECT_EQ (check.refusalOfOpenedFile (pipeEnds[1]), "it is no file on disk");
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}

// Linux takes any bytes as a name, valid UTF-8 or not: names listed from
// disk that hold overlong sequences are judged, and read back whole, without
// a string copy running past what it allocated (the sanitizer build shows it).
TEST_F (FileBoundaryTest, NamesThatAreNotValidUtf8AreJudgedLikeAnyOther)
{
    const FileBoundary::Check check (areas());
    const char* const names[] = { "\xc0\x9e" "ey", "\xc0\x9e\xd0\x8f" "dr\xc0\x9e%\xd0\x8f", "take\xc1\xae" "wav" };

    for (auto* name : names)
    {
        for (const auto& folder : { data().getChildFile ("recipes"), at ("home/Music") })
        {
            const auto path = folder.getFullPathName() + "/" + juce::String (juce::CharPointer_UTF8 (name));
            SCOPED_TRACE (path);
            EXPECT_STREQ (path.toRawUTF8(), (folder.getFullPathName() + "/").toStdString().append (name).c_str());

            const auto file = juce::File::createFileWithoutCheckingPath (path);
            EXPECT_STREQ (file.getFileName().toRawUTF8(), name);
            EXPECT_EQ (check.refusal (file, Change::write).isEmpty(), folder == at ("home/Music"));
        }
    }
}

// A run's folder inside the data folder is the folder it names and nothing
// else: a link standing there opens neither another run's folder, nor a whole
// work sub-folder, nor the content of every recipe.
TEST_F (FileBoundaryTest, ARunFolderThatIsALinkOpensNothingItLeadsTo)
{
    ASSERT_TRUE (data().getChildFile ("content/other").createDirectory().wasOk());
    ASSERT_TRUE (data().getChildFile ("output/other").createDirectory().wasOk());

    const struct { const char* name; const char* text; const char* reached; } cases[] {
        { "output/to-other", "other", "output/other/take.wav" },
        { "output/to-all", ".", "output/other/take.wav" },
        { "output/to-content", "../content", "content/other/asset.png" },
        { "output/to-bin", "../bin", "bin/tool" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        link (data().getChildFile (c.name), c.text);
        auto a = areas();
        a.workFolders = { data().getChildFile (c.name) };
        const FileBoundary::Check check (a);

        EXPECT_EQ (check.refusal (data().getChildFile (c.reached), Change::write),
                   "it lies in the program's data folder, outside the folders a recipe works in");
        EXPECT_EQ (check.refusal (data().getChildFile (juce::String (c.name) + "/x"), Change::write),
                   "it lies in the program's data folder, outside the folders a recipe works in");
    }

    // The folder it names, once it is one, is the run's.
    ASSERT_TRUE (FileOperations::deleteWithoutFollowing (data().getChildFile ("output/to-other")));
    ASSERT_TRUE (data().getChildFile ("output/to-other").createDirectory().wasOk());
    auto a = areas();
    a.workFolders = { data().getChildFile ("output/to-other") };
    EXPECT_EQ (FileBoundary::Check (a).refusal (data().getChildFile ("output/to-other/x"), Change::write), juce::String());
}

// Removing a link removes the link, never what it leads to: it is judged
// where it stands, as removing the folder that holds it would judge it. Only
// the links the data folder and the home are reached through stay.
TEST_F (FileBoundaryTest, ALinkIsRemovedAsItselfWhereverItLeads)
{
    link (at ("outside/to-recipes"), data().getChildFile ("recipes").getFullPathName());
    link (data().getChildFile ("output/run/to-spices"), "../../spices.json");
    link (data().getChildFile ("recipes/in-recipes"), "/tmp");
    link (at ("config-link"), "home/.config");
    auto a = areas();
    a.dataFolder = at ("config-link/data");
    a.homeFolder = at ("home");
    const FileBoundary::Check check (a);

    const struct { const char* path; juce::String removal; } cases[] {
        { "outside/to-recipes", {} },
        { "outside/to-data", {} },
        { "home/.config/data/output/run/to-spices", {} },
        { "home/.config/data/recipes/in-recipes", "it lies in the program's data folder, outside the folders a recipe works in" },
        { "config-link", "it is a link the program's data folder or the home folder is reached through" },
        { "outside/to-data/spices.json", "it lies in the program's data folder, outside the folders a recipe works in" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (check.refusal (at (c.path), Change::remove), c.removal) << c.path;
        EXPECT_TRUE (check.refusal (at (c.path), Change::write).isNotEmpty()) << c.path << ": written through, it leads into the data folder";
    }
}

// A link is judged by where its text leads from the place it will stand: when
// it is made, and when it or a folder that holds it is moved.
TEST_F (FileBoundaryTest, ALinkIsJudgedWhereItWillStand)
{
    const auto run = data().getChildFile ("output/run");
    ASSERT_TRUE (run.getChildFile ("a/b/f/g").createDirectory().wasOk());
    link (run.getChildFile ("a/b/L"), "../../c");                 // run/c from here
    link (run.getChildFile ("a/b/f/g/x"), "../../../../c");        // run/c from here too
    const FileBoundary::Check check (areas());
    const juce::String intoData ("it would lead into the program's data folder, outside the folders a recipe works in");

    const struct { const char* at; juce::String text; juce::String refusal; } made[] {
        { "a/new", "../c", {} },
        { "a/new", "../../../recipes", intoData },
        { "a/new", "../../other/take.wav", intoData },
        { "a/new", data().getChildFile ("spices.json").getFullPathName(), intoData },
        { "a/new", at ("outside").getFullPathName(), {} },
        { "a/new", "/proc/self/fd/0", "it would lead through the system's process folder" },
        { "up/new", "x", "it lies in the program's data folder, outside the folders a recipe works in" },   // "up" is "../..": the place itself
    };

    for (const auto& c : made)
        EXPECT_EQ (check.refusalOfLink (run.getChildFile (c.at), c.text), c.refusal) << c.at << " -> " << c.text;

    const struct { const char* from; const char* to; bool refused; } moves[] {
        { "a/b/L", "a/b/f/L", false },          // run/a/c
        { "a/b/L", "L", true },                 // data/c
        { "a/b/f", "a/b/f2", false },
        { "a/b/f", "f", true },                 // its x would lead to data/c
        { "a/b", "b", true },                   // L and f/g/x both lead out
        { "a", "moved/a", false },
    };

    for (const auto& c : moves)
        EXPECT_EQ (check.refusalOfMove (run.getChildFile (c.from), run.getChildFile (c.to)).isNotEmpty(), c.refused)
            << c.from << " -> " << c.to;

    // Out of the data folder, a link still may not lead back into it.
    EXPECT_TRUE (check.refusalOfMove (run.getChildFile ("a/b/L"), at ("outside/L")).isEmpty());
    link (run.getChildFile ("abs"), data().getChildFile ("recipes").getFullPathName());
    EXPECT_EQ (check.refusalOfMove (run.getChildFile ("abs"), at ("outside/abs")), intoData);
}

// At the program's real depth a check looks up the run's folder once and each
// part below it once, up to the first part that is missing.
TEST_F (FileBoundaryTest, ACheckBelowARunFolderLooksUpOnlyWhatLiesBelowIt)
{
    const FileBoundary::Check check (areas());
    const auto run = data().getChildFile ("output/run");
    ASSERT_TRUE (run.getChildFile ("there").replaceWithText ("x"));
    EXPECT_EQ (check.refusal (run.getChildFile ("first"), Change::write), juce::String());   // the run's folder is opened here

    const struct { juce::String below; unsigned long atMost; } cases[] {
        { "missing.txt", 2 },
        { "missing/a/b/c/d/e/f/g.txt", 2 },
        { "there", 2 },
        { "", 1 },
    };

    for (const auto& c : cases)
    {
        for (const auto change : { Change::write, Change::remove })
        {
            const auto before = FileBoundary::lookupSteps();
            EXPECT_EQ (check.refusal (c.below.isEmpty() ? run : run.getChildFile (c.below), change), juce::String());
            EXPECT_LE (FileBoundary::lookupSteps() - before, c.atMost) << c.below;
        }
    }

    // A run's folder not made yet: the walk starts at the data folder.
    auto a = areas();
    a.workFolders = { data().getChildFile ("output/not-yet") };
    const FileBoundary::Check early (a);
    EXPECT_EQ (early.refusal (data().getChildFile ("output/not-yet/first.wav"), Change::write), juce::String());

    for (int round = 0; round < 2; ++round)
    {
        const auto steps = FileBoundary::lookupSteps();
        EXPECT_EQ (early.refusal (data().getChildFile ("output/not-yet/x/y/z.wav"), Change::write), juce::String());
        EXPECT_LE (FileBoundary::lookupSteps() - steps, 4u) << "round " << round;
    }

    // Past a missing part only a way back out of it is looked at again.
    link (run.getChildFile ("back"), "../../recipes");
    const auto before = FileBoundary::lookupSteps();
    EXPECT_TRUE (check.refusal (juce::File::createFileWithoutCheckingPath (run.getFullPathName() + "/missing/../back/x"),
                                Change::write).isNotEmpty());
    EXPECT_LE (FileBoundary::lookupSteps() - before, 8u);
}
