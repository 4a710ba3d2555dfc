// The program's one folder walk: each folder once however links lead back to
// it, links kept out on request, only regular files as files, names as names.

#include "platform/FolderWalk.h"
#include "support/Deadline.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using testing_support::TemporaryFolder;

    // A failed assertion leaves only this helper, so the calling test goes on without the file.
    void makeFile (const juce::File& file)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText ("x"));
    }

    // The target text is stored as given: a relative one is resolved from the folder that holds
    // the link. It need not exist, which the dangling link in a later test relies on.
    void makeLink (const juce::File& at, const char* target)
    {
        ASSERT_EQ (::symlink (target, at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
    }

    /** parent/{outside.recipe, root/{a.recipe, sub/{b.recipe, up -> ..}, loop-a -> .., loop-b -> ..}} */
    struct LoopedTree
    {
        LoopedTree()
        {
            makeFile (parent.getChildFile ("outside.recipe"));
            makeFile (root.getChildFile ("a.recipe"));
            makeFile (root.getChildFile ("sub/b.recipe"));
            makeLink (root.getChildFile ("sub/up"), "..");
            makeLink (root.getChildFile ("loop-a"), "..");
            makeLink (root.getChildFile ("loop-b"), "..");
        }

        // The paths are taken as text relative to root, so a file reached through a link keeps the
        // link in its path. Sorting makes the result independent of the walk's order.
        juce::StringArray relative (const juce::Array<juce::File>& files) const
        {
            juce::StringArray paths;

            for (auto& file : files)
                paths.add (file.getRelativePathFrom (root));

            paths.sort (false);
            return paths;
        }

        TemporaryFolder temp;
        // Members are initialised in the order declared, so temp must stay before parent, and
        // parent before root. The constructor's body can then use all three.
        juce::File parent = temp.getChildFile ("parent"), root = parent.getChildFile ("root");
    };

    bool isRecipe (const juce::String& name)    { return name.endsWith (".recipe"); }
}

TEST (FolderWalk, LinksBackIntoTheTreeEndTheWalkAndEachFolderIsEnteredOnce)
{
    LoopedTree tree;

    // Each link to ".." leads to the parent, entered once, whose "root" is
    // the starting folder again and is not entered.
    FolderWalk::Options options;
    // The order decides which link gets to enter the parent: by name, loop-a comes before loop-b,
    // so outside.recipe is found as loop-a/outside.recipe.
    options.order = FolderWalk::Order::byName;

    // The deadline turns a walk that goes round for ever into a failed check.
    EXPECT_TRUE (testing_support::finishesWithin (20000, [&]
    {
        return tree.relative (FolderWalk::findFiles (tree.root, isRecipe, options))
            == juce::StringArray ({ "a.recipe", "loop-a/outside.recipe", "sub/b.recipe" });
    }));

    juce::StringArray entered;
    FolderWalk::walk (tree.root, options, [&] (const FolderWalk::Entry& entry)
    {
        if (entry.isFolder)
            entered.add (entry.file.getRelativePathFrom (tree.root));
    });
    entered.sort (false);
    // loop-a is entered and shows root, where the walk began; loop-b and sub/up lead to folders
    // already entered, so nothing appears below them.
    EXPECT_EQ (entered, juce::StringArray ({ "loop-a", "loop-a/root", "loop-b", "sub", "sub/up" }))
        << "every folder entry is listed once, whether it was entered or not";
}

TEST (FolderWalk, LinksToFoldersCanBeListedWithoutBeingEntered)
{
    LoopedTree tree;
    FolderWalk::Options options;
    options.links = FolderWalk::Links::listOnly;

    EXPECT_EQ (tree.relative (FolderWalk::findFiles (tree.root, isRecipe, options)),
               juce::StringArray ({ "a.recipe", "sub/b.recipe" }));

    juce::StringArray links;
    FolderWalk::walk (tree.root, options, [&] (const FolderWalk::Entry& entry)
    {
        // isFolder tells what the link leads to, so a link to a folder has both flags set.
        // entry.name is the last part alone: sub/up appears as "up".
        if (entry.isLink)
            links.add (entry.name + (entry.isFolder ? " folder" : ""));
    });
    links.sort (false);
    EXPECT_EQ (links, juce::StringArray ({ "loop-a folder", "loop-b folder", "up folder" }));
}

TEST (FolderWalk, OnlyRegularFilesAreFiles)
{
    TemporaryFolder temp;
    makeFile (temp.getChildFile ("plain.recipe"));
    ASSERT_EQ (::mkfifo (temp.getChildFile ("pipe.recipe").getFullPathName().toRawUTF8(), 0600), 0);
    // A link counts by what it leads to: the one to plain.recipe is a regular file, while those to
    // a device and to a missing name are not.
    makeLink (temp.getChildFile ("device.recipe"), "/dev/zero");
    makeLink (temp.getChildFile ("dangling.recipe"), "nowhere");
    makeLink (temp.getChildFile ("linked.recipe"), "plain.recipe");
    makeFile (temp.getChildFile ("tool"));
    ::chmod (temp.getChildFile ("tool").getFullPathName().toRawUTF8(), 0755);

    juce::StringArray kinds;
    FolderWalk::Options options;
    options.order = FolderWalk::Order::byName;

    FolderWalk::walk (temp.getFolder(), options, [&] (const FolderWalk::Entry& entry)
    {
        kinds.add (entry.name + ":" + (entry.isLink ? "link " : "") + (entry.isRegularFile ? "file" : "other")
                   + (entry.isExecutable ? " executable" : ""));
    });

    EXPECT_EQ (kinds, juce::StringArray ({ "dangling.recipe:link other", "device.recipe:link other", "linked.recipe:link file",
                                           "pipe.recipe:other", "plain.recipe:file", "tool:file executable" }));
}

TEST (FolderWalk, AFolderComesBeforeItsContentAndTheDepthIsBounded)
{
    TemporaryFolder temp;
    makeFile (temp.getChildFile ("b/c/d/e/deep.txt"));
    makeFile (temp.getChildFile ("a.txt"));
    makeFile (temp.getChildFile ("c.txt"));

    auto walkUpTo = [&] (int maxDepth)
    {
        FolderWalk::Options options;
        options.order = FolderWalk::Order::byName;
        options.maxDepth = maxDepth;
        juce::StringArray seen;

        FolderWalk::walk (temp.getFolder(), options, [&] (const FolderWalk::Entry& entry)
        {
            seen.add (entry.file.getRelativePathFrom (temp.getFolder()) + "@" + juce::String (entry.depth));
        });

        return seen;
    };

    // Entries right inside the start have depth 0. Even when ordered by name, everything below b
    // comes before c.txt, because a folder's content follows it at once.
    EXPECT_EQ (walkUpTo (256), juce::StringArray ({ "a.txt@0", "b@0", "b/c@1", "b/c/d@2", "b/c/d/e@3", "b/c/d/e/deep.txt@4", "c.txt@0" }));
    // With a limit of 2, b and b/c at depths 0 and 1 are entered, but b/c/d at depth 2 is not, so
    // b/c/d/e is missing.
    EXPECT_EQ (walkUpTo (2), juce::StringArray ({ "a.txt@0", "b@0", "b/c@1", "b/c/d@2", "c.txt@0" }))
        << "folders at the deepest level are listed, not entered";
}

TEST (FolderWalk, ListedNamesAreNamesAndAStopEndsTheWalk)
{
    TemporaryFolder temp;
    // getChildFile would take these for the home folder.
    const auto base = temp.getFolder().getFullPathName();
    // JUCE expands "~" only at the start of a path, so putting the base in front creates real
    // folders with these names.
    makeFile (juce::File (base + "/~/inside.txt"));
    makeFile (juce::File (base + "/~user/too.txt"));

    const auto found = FolderWalk::findFiles (temp.getFolder(), [] (const juce::String&) { return true; });
    EXPECT_EQ (found.size(), 2);

    for (auto& file : found)
        EXPECT_TRUE (file.isAChildOf (temp.getFolder())) << file.getFullPathName();

    int folders = 0;
    FolderWalk::Options options;
    // The callback raises the count that this lambda reads by reference, so the first folder
    // listed stops the walk before the other one is reached.
    options.shouldStop = [&folders] { return folders > 0; };
    FolderWalk::walk (temp.getFolder(), options, [&] (const FolderWalk::Entry& entry) { folders += entry.isFolder ? 1 : 0; });
    EXPECT_EQ (folders, 1) << "the stop is asked before the first folder is entered, and ends the walk";

    // A starting folder that does not exist gives an empty list.
    EXPECT_TRUE (FolderWalk::findFiles (temp.getChildFile ("missing"), [] (const juce::String&) { return true; }).isEmpty());
}
