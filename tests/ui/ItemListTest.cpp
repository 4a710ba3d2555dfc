/*
 * Checks ItemList by feeding it operations and comparing the rows of its tree, its lookups and its
 * getFiles answer with what is expected. Short cases come from a table, with real files in a
 * temporary folder because a missing file is not added. Longer runs compare the list with a plain
 * vector of idpaths, or one list with another that gathers its insertions before putting them into
 * the tree. An item is known by its idpath, the path plus ":" and an index, so one file can be
 * listed several times.
 */
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/ItemList.h"

#include <algorithm>

namespace
{
    using testing_support::TemporaryFolder;

    // Rows as "name:index key=value ...", keys in their order; "path" is
    // checked against the idpath instead of being listed.
    juce::StringArray describe (const ItemList& list, const juce::File& folder)
    {
        juce::StringArray rows;

        for (const auto& child : list.getRoot())
        {
            const auto idPath = child.getProperty ("idpath").toString();
            // Cutting the folder off leaves "a.wav:0", so expected rows can be written without
            // knowing where the temporary folder lies.
            auto row = idPath.replace (folder.getFullPathName() + "/", "");

            // An item whose props is not an object is described by its name and index alone.
            if (auto* props = child.getProperty ("props").getDynamicObject())
            {
                for (const auto& property : props->getProperties())
                {
                    if (property.name.toString() == "path")
                    {
                        // A wrong path fails here without stopping the run, and the skip below
                        // keeps the folder's name out of the row.
                        EXPECT_EQ (property.value.toString(), ItemList::splitIdPath (idPath).path) << row;
                        continue;
                    }

                    // Keys are appended in stored order, so a property set in a different order
                    // makes the rows differ even when the values agree.
                    row << " " << property.name.toString() << "=" << property.value.toString();
                }
            }

            rows.add (row);
        }

        return rows;
    }

    // One operation in a case table; "@" in a path stands for the test folder.
    struct Op
    {
        const char* path;
        // For an addition, -1 takes the first free index of that path; 0 and above name one item.
        int index;
        const char* key;
        // nullptr becomes a void value, which differs from the empty string "".
        const char* value;
        bool remove = false;
        // The row to insert above; -1 appends.
        int position = -1;
        // -1 means no group, while 0 and above are groups.
        int group = -1;
        const char* type = "file";
        // Marks a path written as recipe text, in which backslashes count as separators; otherwise
        // they are letters of the name.
        bool recipeText = false;
    };

    struct ApplyCase
    {
        const char* name;
        std::vector<Op> ops;
        std::vector<const char*> expected;
        int created;    // operations that reported a new item
    };

    ItemOperation toOperation (const Op& op, const juce::File& folder)
    {
        ItemOperation result;
        result.type = op.type;
        // Paths without "@", such as "undefined" or the relative "a.wav", go through as they are,
        // which the cases on odd paths depend on.
        result.path = juce::String (op.path).replace ("@", folder.getFullPathName());
        result.index = op.index;
        result.key = op.key;
        // The "@" is replaced in the value too, because an addition carries its full path there as
        // well.
        result.value = op.value == nullptr ? juce::var() : juce::var (juce::String (op.value).replace ("@", folder.getFullPathName()));
        result.remove = op.remove;
        result.position = op.position;
        result.group = op.group;
        result.recipeText = op.recipeText;
        return result;
    }

    // Makes removals stand out in the table, where a bare true would say little.
    constexpr bool rm = true;

    // The operation a file added by the command line or a drop travels as.
    ItemOperation additionOf (const juce::String& path, int position = -1, int group = -1)
    {
        ItemOperation op;
        op.type = ItemList::fileType;
        op.path = path;
        op.index = -1;
        op.key = "path";
        op.value = path;
        op.position = position;
        op.group = group;
        return op;
    }

    TEST (ItemList, AppliesOperations)
    {
        // Each case gives its operations, the rows expected from top to bottom and the number of
        // apply calls that return true. The key order in a row tells when a property was set. In
        // the grouped case b.txt goes in at row 0 with group 2, so its group precedes file_icon,
        // while a.wav, which held that row, gets group=2 after index because its other properties
        // were already there. In the second case, removing index 0 and adding again gives
        // "a.wav:1" and then "a.wav:0", as the new item takes the free index but the last row.
        const ApplyCase cases[] =
        {
            { "adding a path twice gives indices 0 and 1",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/a.wav", -1, "path", "@/a.wav" } },
              { "a.wav:0 file_icon=FileSoundO index=0", "a.wav:1 file_icon=FileSoundO index=1" }, 2 },
            { "a removed index is the first free one again",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/a.wav", -1, "path", "@/a.wav" },
                { "@/a.wav", 0, "", nullptr, rm }, { "@/a.wav", -1, "path", "@/a.wav" } },
              { "a.wav:1 file_icon=FileSoundO index=1", "a.wav:0 file_icon=FileSoundO index=0" }, 3 },
            { "index -1 never addresses an existing item, below -1 none at all",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/a.wav", -1, "file_status", "new" },
                { "@/a.wav", -2, "file_status", "lost" } },
              { "a.wav:0 file_icon=FileSoundO index=0", "a.wav:1 file_status=new file_icon=FileSoundO index=1" }, 2 },
            { "an empty path with an empty key clears the list",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/b.txt", -1, "path", "@/b.txt" }, { "", 0, "", "", rm } },
              {}, 2 },
            { "the path undefined is the empty path",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "undefined", 0, "", nullptr, rm } },
              {}, 1 },
            { "RemoveFileProperties resets to the preset properties",
              { { "@/a.wav", -1, "path", "@/a.wav", false, -1, 4 }, { "@/a.wav", 0, "file_status", "done" },
                { "@/a.wav", 0, "file_icon", "Check" }, { "@/a.wav", 0, "RemoveFileProperties", nullptr, rm } },
              { "a.wav:0 file_icon=FileSoundO index=0" }, 1 },
            { "RemoveFileProperties with a negative index changes nothing",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/a.wav", 0, "file_status", "done" },
                { "@/a.wav", -1, "RemoveFileProperties", nullptr, rm } },
              { "a.wav:0 file_icon=FileSoundO index=0 file_status=done" }, 1 },
            { "a grouped addition at a position gives that row the group",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/b.txt", -1, "path", "@/b.txt", false, 0, 2 } },
              { "b.txt:0 group=2 file_icon=FileText index=0", "a.wav:0 file_icon=FileSoundO index=0 group=2" }, 2 },
            { "several files at one position stand above the row in reverse order",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/b.txt", -1, "path", "@/b.txt", false, 0 },
                { "@/c.mov", -1, "path", "@/c.mov", false, 0 } },
              { "c.mov:0 file_icon=FileVideoO index=0", "b.txt:0 file_icon=FileText index=0", "a.wav:0 file_icon=FileSoundO index=0" }, 3 },
            { "a position past the end appends",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/b.txt", -1, "path", "@/b.txt", false, 7, 1 } },
              { "a.wav:0 file_icon=FileSoundO index=0", "b.txt:0 group=1 file_icon=FileText index=0" }, 2 },
            { "icons by extension, whatever its case",
              { { "@/UP.WAV", -1, "path", "@/UP.WAV" }, { "@/noext", -1, "path", "@/noext" },
                { "@/dir.d/plain", -1, "path", "@/dir.d/plain" }, { "@/x.unknown", -1, "path", "@/x.unknown" },
                { "@/p.pdf", -1, "path", "@/p.pdf" } },
              { "UP.WAV:0 file_icon=FileSoundO index=0", "noext:0 file_icon= index=0", "dir.d/plain:0 file_icon= index=0",
                "x.unknown:0 file_icon= index=0", "p.pdf:0 file_icon=FilePdfO index=0" }, 5 },
            { "properties are set, replaced and removed in place",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/a.wav", 0, "file_status", "one" },
                { "@/a.wav", 0, "file_tooltip", "tip" }, { "@/a.wav", 0, "file_status", "two" },
                { "@/a.wav", 0, "file_tooltip", nullptr, rm } },
              { "a.wav:0 file_icon=FileSoundO index=0 file_status=two" }, 1 },
            { "setting a property of an unlisted existing file adds it",
              { { "@/a.wav", 3, "file_status", "x" } },
              { "a.wav:3 file_status=x file_icon=FileSoundO index=3" }, 1 },
            { "a missing file, a relative path or another type adds nothing",
              { { "@/missing.wav", -1, "path", "@/missing.wav" }, { "a.wav", -1, "path", "a.wav" },
                { "@/a.wav", -1, "path", "@/a.wav", false, -1, -1, "folder" } },
              {}, 0 },
            { "removing what is not listed changes nothing",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@/a.wav", 1, "", nullptr, rm }, { "@/b.txt", 0, "", nullptr, rm } },
              { "a.wav:0 file_icon=FileSoundO index=0" }, 1 },
            { "a recipe's backslashes and doubled separators address the native path",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@\\\\a.wav", 0, "file_status", "found", false, -1, -1, "file", true } },
              { "a.wav:0 file_icon=FileSoundO index=0 file_status=found" }, 1 },
            { "another path's backslashes are letters of its name",
              { { "@/a.wav", -1, "path", "@/a.wav" }, { "@\\\\a.wav", 0, "file_status", "found" } },
              { "a.wav:0 file_icon=FileSoundO index=0" }, 1 },
            { "a removal with a key and no item is not an addition",
              { { "@/a.wav", 0, "file_status", nullptr, rm } },
              {}, 0 },
        };

        for (const auto& c : cases)
        {
            // A new folder and a new list for each case, so no case can see the files or rows of
            // another.
            TemporaryFolder temp;
            const auto folder = temp.getFolder();

            // missing.wav is left out on purpose, since one case needs a path with no file behind
            // it.
            for (auto name : { "a.wav", "b.txt", "c.mov", "UP.WAV", "noext", "x.unknown", "p.pdf" })
                folder.getChildFile (name).replaceWithText ("x");

            // create() makes the dir.d folder as well. The dot in the folder's name checks that
            // the icon is chosen by the file's own extension: "plain" has none and gets an empty
            // icon.
            folder.getChildFile ("dir.d/plain").create();

            ItemList list;
            int created = 0;

            // The operations build on each other, so they run in table order on the same list.
            for (const auto& op : c.ops)
                created += list.apply (toOperation (op, folder)) ? 1 : 0;

            juce::StringArray expected;
            for (auto row : c.expected)
                expected.add (row);

            EXPECT_EQ (describe (list, folder), expected) << c.name;
            EXPECT_EQ (created, c.created) << c.name;
            // Properties belong on the rows; clearing, removing or setting must leave none on the
            // root itself.
            EXPECT_EQ (list.getRoot().getNumProperties(), 0) << c.name;
        }
    }

    TEST (ItemList, SplitsIdPaths)
    {
        struct Case { const char* idPath; const char* path; int index; };
        // The index follows the last colon, so "/a:b/c.wav:12" keeps the colon in its folder name
        // and gives 12. With no colon the whole text is the path and the index is 0, and ":4" has
        // an empty path.
        const Case cases[] =
        {
            { "/media/take.wav:0", "/media/take.wav", 0 },
            { "/a:b/c.wav:12", "/a:b/c.wav", 12 },
            { "/x.wav:-3", "/x.wav", -3 },
            { ":4", "", 4 },
            { "/plain", "/plain", 0 },
        };

        for (const auto& c : cases)
        {
            const auto split = ItemList::splitIdPath (c.idPath);
            EXPECT_EQ (split.path, juce::String (c.path)) << c.idPath;
            EXPECT_EQ (split.index, c.index) << c.idPath;
        }
    }

    TEST (ItemList, GetFilesCopiesPropsWithTheirKeyOrder)
    {
        TemporaryFolder temp;
        const auto file = temp.getChildFile ("take.wav");
        file.replaceWithText ("x");
        const auto path = file.getFullPathName();

        ItemList list;
        auto add = additionOf (path);
        list.apply (add);

        // The same operation is used again with a group: its index is still -1, so the second item
        // takes index 1 beside the first one's 0.
        add.group = 1;
        list.apply (add);

        ItemOperation status;
        status.type = "file";
        status.path = path;
        // Names the second item exactly; with -1 this would add a third item instead of setting a
        // property.
        status.index = 1;
        status.key = "file_status";
        status.value = "ok";
        list.apply (status);

        const auto files = list.getFiles();
        ASSERT_TRUE (files.isArray());
        // Stops the test here if the count is wrong, because the lines below index both entries
        // and use their objects.
        ASSERT_EQ (files.size(), 2);

        const auto keysOf = [] (const juce::var& object)
        {
            juce::StringArray keys;
            for (auto& property : object.getDynamicObject()->getProperties())
                keys.add (property.name.toString());
            return keys;
        };

        // A group given with the addition stands between path and file_icon, and a property set
        // later comes last, so the second object has file_status at its end.
        EXPECT_EQ (keysOf (files[0]), juce::StringArray ({ "path", "file_icon", "index" }));
        EXPECT_EQ (keysOf (files[1]), juce::StringArray ({ "path", "group", "file_icon", "index", "file_status" }));
        EXPECT_EQ ((int) files[1]["index"], 1);
        EXPECT_EQ (files[0]["path"].toString(), path);

        // The copies are the caller's own.
        files[1].getDynamicObject()->setProperty ("file_status", "changed");
        EXPECT_EQ (list.getFileProperty (path, 1, "file_status"), "ok");
        // An index that is not listed and a key the item lacks both read as empty text.
        EXPECT_EQ (list.getFileProperty (path, 5, "file_status"), "");
        EXPECT_EQ (list.getFileProperty (path, 0, "nothing"), "");

        juce::StringArray paths;
        list.getFilePaths (paths);
        juce::StringArray expected;
        // The path is expected twice because getFilePaths gives one entry per row, not one per
        // distinct file.
        expected.add (path);
        expected.add (path);
        EXPECT_EQ (paths, expected);
    }

    TEST (ItemList, ItemCacheIsSharedAndAlwaysAnObject)
    {
        ItemList list;
        auto first = list.getItems();
        // The var refers to a shared object, so a property set through first must show in the next
        // getItems() call.
        first.getDynamicObject()->setProperty ("kept", 1);
        EXPECT_EQ ((int) list.getItems()["kept"], 1);

        // An array is no object, so the list must answer with an empty object in its place;
        // callers can then set properties on it without checking.
        list.setItems (juce::Array<juce::var> { 1, 2 });
        const auto afterArray = list.getItems();
        ASSERT_NE (afterArray.getDynamicObject(), nullptr);
        EXPECT_EQ (afterArray.getDynamicObject()->getProperties().size(), 0);

        list.clearItemCache();
        EXPECT_TRUE (list.getItems()["kept"].isVoid());
    }
}

namespace
{
    // A list long enough that a pass over every item per operation would show,
    // checked against a plain model of rows after every kind of change.
    TEST (ItemList, ALongListMatchesARowModelThroughAddsRemovesAndMoves)
    {
        TemporaryFolder folder;
        ItemList list;
        std::vector<juce::String> model;     // idpaths in row order
        constexpr int numFiles = 1500;

        // The files must exist on disk, or the additions below would be turned down.
        for (int i = 0; i < numFiles; ++i)
            folder.getChildFile ("f" + juce::String (i) + ".wav").create();

        const auto add = [&] (int file, int position)
        {
            // Key and value keep their defaults here, so this also checks that an addition without
            // a "path" key creates an item.
            ItemOperation op;
            op.type = ItemList::fileType;
            op.path = folder.getChildFile ("f" + juce::String (file) + ".wav").getFullPathName();
            op.index = -1;
            op.position = position;
            EXPECT_TRUE (list.apply (op));
        };

        // Every file twice: the second gets index 1.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < numFiles; ++i)
                add (i, -1);

        // The model mirrors the additions: the round is the index, so f0:0 to f1499:0 come first
        // and f0:1 to f1499:1 follow.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < numFiles; ++i)
                model.push_back (ItemList::makeIdPath (folder.getChildFile ("f" + juce::String (i) + ".wav").getFullPathName(), round));

        // A third time at the top: index 2, each new one above the last.
        for (int i = 0; i < 50; ++i)
        {
            add (i, 0);
            // Inserting at the front each time puts f49:2 at row 0 and f0:2 at row 49, with f0:0
            // now at row 50, for 3050 rows in all.
            model.insert (model.begin(), ItemList::makeIdPath (folder.getChildFile ("f" + juce::String (i) + ".wav").getFullPathName(), 2));
        }

        // Removed from the middle, from the end and by a property change in between.
        for (int i = 0; i < numFiles; i += 3)
        {
            // The item is removed by path and index, not by row, so the list may shrink while i
            // still counts the model's original rows.
            const auto id = ItemList::splitIdPath (model[(size_t) i]);
            ItemOperation op;
            op.type = ItemList::fileType;
            op.path = id.path;
            op.index = id.index;
            op.remove = true;
            list.apply (op);
            // Only blanked here, since erasing now would shift the later rows and the loop would
            // pick other items.
            model[(size_t) i] = {};
        }

        // Drops the 500 blanked entries (rows 0, 3, 6 up to 1497), leaving 2550 rows in their old
        // order.
        model.erase (std::remove (model.begin(), model.end(), juce::String()), model.end());

        // Moved by hand, as the tree view does: the list still finds it.
        auto root = list.getRoot();
        // moved keeps its node alive between the removal and the insertion. A ValueTree copy
        // refers to the same node, so changing root changes the list's own tree.
        auto moved = root.getChild (5);
        root.removeChild (moved, nullptr);
        root.addChild (moved, 0, nullptr);
        // The same move in the model: the entry at 5 becomes the first, and those at 0 to 4 go
        // down by one.
        std::rotate (model.begin(), model.begin() + 5, model.begin() + 6);

        // Equal sizes are required before the loop below may index the tree, the files and the
        // model by one row number.
        ASSERT_EQ ((size_t) root.getNumChildren(), model.size());
        const auto files = list.getFiles();
        ASSERT_EQ ((size_t) files.size(), model.size());

        for (size_t row = 0; row < model.size(); ++row)
        {
            const auto id = ItemList::splitIdPath (model[row]);
            EXPECT_EQ (root.getChild ((int) row).getProperty ("idpath").toString(), model[row]) << row;
            // Equality of ValueTrees means the same node, so a different item with equal
            // properties would not pass.
            EXPECT_EQ (list.findItem (id.path, id.index), root.getChild ((int) row)) << row;
            EXPECT_EQ (files[(int) row]["path"].toString(), id.path) << row;
            EXPECT_EQ ((int) files[(int) row]["index"], id.index) << row;
        }

        // What was removed is gone (f49:2 was the first row), and a new add
        // takes the first index the rows leave free.
        const auto file = folder.getChildFile ("f49.wav").getFullPathName();
        EXPECT_FALSE (list.findItem (file, 2).isValid());

        // The free index is worked out from the model, not from the list. f49:0 stood at row 99, a
        // multiple of 3, and was removed, so the search stops at 0 even though f49:1 is still
        // listed.
        int freeIndex = 0;
        while (std::find (model.begin(), model.end(), ItemList::makeIdPath (file, freeIndex)) != model.end())
            ++freeIndex;

        add (49, -1);
        // The addition had no position, so the new item must be the last row.
        EXPECT_EQ (list.getRoot().getChild (list.getRoot().getNumChildren() - 1).getProperty ("idpath").toString(),
                   ItemList::makeIdPath (file, freeIndex));
        EXPECT_TRUE (list.findItem (file, freeIndex).isValid());
    }

    TEST (ItemList, ASharedIdPathMadeByHandStaysFindableInRowOrder)
    {
        ItemList list;
        // These nodes go straight into the tree and have neither props nor files, so the lookup
        // has to follow changes made to the tree without apply().
        auto root = list.getRoot();
        juce::ValueTree first ("file"), second ("file");
        first.setProperty ("idpath", "/a.wav:0", nullptr);
        second.setProperty ("idpath", "/a.wav:0", nullptr);

        root.appendChild (second, nullptr);
        // first enters the tree later but stands above second, so finding it shows that row order
        // decides between equal idpaths, not the order of insertion.
        root.addChild (first, 0, nullptr);
        EXPECT_EQ (list.findItem ("/a.wav", 0), first);

        root.removeChild (first, nullptr);
        EXPECT_EQ (list.findItem ("/a.wav", 0), second);

        // Renaming a node in place must move it in the lookup: the old idpath finds nothing and
        // the new one finds the same node.
        second.setProperty ("idpath", "/b.wav:3", nullptr);
        EXPECT_FALSE (list.findItem ("/a.wav", 0).isValid());
        EXPECT_EQ (list.findItem ("/b.wav", 3), second);

        // Removing all children at once must empty the lookup just as removing them singly does.
        root.removeAllChildren (nullptr);
        EXPECT_FALSE (list.findItem ("/b.wav", 3).isValid());
    }

    // A drop of many files gathered and put into the tree at once must leave
    // exactly what inserting each at its row leaves: the same rows in the same
    // order, the same indices for repeated paths, the same groups. Each case
    // runs one list operation by operation and another gathering, and
    // compares every row's properties; the runs are long enough that a run
    // reversed, split at the wrong place or put at the wrong row would show.
    TEST (ItemList, GatheredInsertionsLeaveWhatInsertingEachLeaves)
    {
        TemporaryFolder folder;
        constexpr int numFiles = 400;

        for (int i = 0; i < numFiles; ++i)
            folder.getChildFile ("f" + juce::String (i) + ".wav").create();

        const auto fileOp = [&] (int file, int index, int position, int group)
        {
            auto op = additionOf (folder.getChildFile ("f" + juce::String (file) + ".wav").getFullPathName(), position, group);
            // additionOf sets -1; a real index here lets the same helper address an item that
            // exists already.
            op.index = index;
            return op;
        };

        // A drop: every file, then each file once more (index 1), at one row.
        const auto drop = [&] (int position, int group)
        {
            std::vector<ItemOperation> ops;

            // Gives 800 operations at one position. Each goes above the one before, so the
            // finished run stands in reverse order.
            for (int round = 0; round < 2; ++round)
                for (int i = 0; i < numFiles; ++i)
                    ops.push_back (fileOp (i, -1, position, group));

            return ops;
        };

        const auto concat = [] (std::vector<std::vector<ItemOperation>> parts)
        {
            std::vector<ItemOperation> all;

            for (auto& part : parts)
                all.insert (all.end(), part.begin(), part.end());

            return all;
        };

        // The 300 rows f0:0 to f299:0, appended singly, are what the drops go into. Row 299 is
        // thus the last row and position 300 is already past the end.
        std::vector<ItemOperation> rowsFirst;

        for (int i = 0; i < 300; ++i)
            rowsFirst.push_back (fileOp (i, -1, -1, -1));

        auto statusOfHeld = fileOp (5, 2, -1, -1);      // the third f5, still gathered when it comes
        statusOfHeld.key = "file_status";
        statusOfHeld.value = "seen";

        auto removeOfHeld = fileOp (7, 1, -1, -1);
        // An empty key with remove set takes out the whole item instead of one property. The f7:1
        // removed here came with the first drop; the second drop then reuses index 1 for f7, and
        // its next copy takes 3 because 2 is still in use.
        removeOfHeld.key = {};
        removeOfHeld.remove = true;

        // In the case with groups 2 and 3, row 10 is the first drop's last file when the second
        // drop begins, so the group given to the row at the position falls on an item that was
        // itself dropped.
        const struct { const char* name; std::vector<ItemOperation> ops; } cases[] =
        {
            { "above the first of many rows (the rows below are moved once)", concat ({ rowsFirst, drop (0, -1) }) },
            { "above the last row (each inserted in turn)", concat ({ rowsFirst, drop (299, -1) }) },
            { "above a middle row, with a group", concat ({ rowsFirst, drop (150, 4) }) },
            { "two drops at one row with different groups", concat ({ rowsFirst, drop (10, 2), drop (10, 3) }) },
            { "a drop at another row ends the first", concat ({ rowsFirst, drop (10, -1), drop (200, -1) }) },
            { "a property set and a removal between the files of a drop",
              concat ({ rowsFirst, drop (20, -1), { statusOfHeld, removeOfHeld }, drop (20, -1) }) },
            { "a position past the end appends", concat ({ rowsFirst, drop (300, -1) }) },
        };

        for (const auto& c : cases)
        {
            ItemList each, gathered;
            int createdEach = 0, createdGathered = 0;

            for (const auto& op : c.ops)
            {
                // Both lists get the same operation at the same step, so any difference at the end
                // comes from the gathering.
                createdEach += each.apply (op) ? 1 : 0;
                createdGathered += gathered.applyGathering (op) ? 1 : 0;
            }

            // Needed before comparing, because gathered items stay out of the tree until this
            // call.
            gathered.finishInsertions();
            EXPECT_FALSE (gathered.holdsInsertions()) << c.name;
            EXPECT_EQ (createdGathered, createdEach) << c.name;
            EXPECT_EQ (describe (gathered, folder.getFolder()), describe (each, folder.getFolder())) << c.name;
            // Compares the getFiles answer as text too, which covers the full paths that
            // describe() leaves out of its rows.
            EXPECT_EQ (juce::JSON::toString (gathered.getFiles()), juce::JSON::toString (each.getFiles())) << c.name;
        }
    }

    TEST (ItemList, GatheredInsertionsWaitOutsideTheTreeButTakeTheirIndices)
    {
        TemporaryFolder folder;
        const auto file = folder.getChildFile ("a.wav").getFullPathName();
        folder.getChildFile ("a.wav").create();

        ItemList list;
        // Appended the plain way, this first item takes index 0 and is the one row in the tree.
        auto op = additionOf (file);
        list.apply (op);

        // The two gathered additions go above that row and must take indices 1 and 2 at once, even
        // though neither is in the tree yet.
        op.position = 0;
        EXPECT_TRUE (list.applyGathering (op));
        EXPECT_TRUE (list.applyGathering (op));
        EXPECT_TRUE (list.holdsInsertions());
        // The tree and getFiles still show a single item, while findItem already finds the waiting
        // a.wav:2.
        EXPECT_EQ (list.getRoot().getNumChildren(), 1);
        EXPECT_EQ (list.getFiles().size(), 1);
        EXPECT_TRUE (list.findItem (file, 2).isValid());

        list.finishInsertions();
        EXPECT_FALSE (list.holdsInsertions());
        // The item gathered last ends on top, as it would had each been inserted at row 0 in turn.
        EXPECT_EQ (describe (list, folder.getFolder()),
                   juce::StringArray ({ "a.wav:2 file_icon=FileSoundO index=2", "a.wav:1 file_icon=FileSoundO index=1",
                                        "a.wav:0 file_icon=FileSoundO index=0" }));
    }

    // getFiles builds its copies by hand: every key in its order, the values
    // as they are, "index" from the idpath whatever a recipe stored, nested
    // values copied rather than shared, on a list long enough to hold every
    // mix of properties many times.
    TEST (ItemList, GetFilesIsADeepCopyOfEveryItemInRowOrder)
    {
        TemporaryFolder folder;
        ItemList list;
        constexpr int numItems = 3000;

        for (int i = 0; i < numItems / 2; ++i)
            folder.getChildFile ("f" + juce::String (i) + (i % 2 == 0 ? ".wav" : ".txt")).create();

        // An item and the one 1500 further on share a file: item 1507 gives f7.txt, just as item 7
        // does. The extension may be taken from the item because 1500 is even, so both have the
        // same parity.
        const auto pathOf = [&] (int item) { return folder.getChildFile ("f" + juce::String (item % (numItems / 2)) + (item % 2 == 0 ? ".wav" : ".txt")).getFullPathName(); };
        const auto set = [&] (int item, const juce::String& key, const juce::var& value)
        {
            ItemOperation op;
            op.type = ItemList::fileType;
            op.path = pathOf (item);
            // 0 for the first 1500 items and 1 for the rest, matching the indices the additions
            // below take.
            op.index = item / (numItems / 2);
            op.key = key;
            op.value = value;
            list.apply (op);
        };

        // Every fourth item gets a group, which can be 0: item 27 has 27 % 9 = 0 and must still
        // show group=0, as only -1 means none.
        for (int item = 0; item < numItems; ++item)
            ASSERT_TRUE (list.apply (additionOf (pathOf (item), -1, item % 4 == 3 ? item % 9 : -1)));

        for (int item = 0; item < numItems; ++item)
        {
            if (item % 3 == 1)
                set (item, "file_status", "s" + juce::String (item));
            // Stores text under "index" to check that the answer still gives the number from the
            // idpath.
            if (item % 5 == 2)
                set (item, "index", "text");
            if (item % 7 == 0)
            {
                // The object is reference counted and owned by the var made from it, so it needs
                // no delete.
                auto* nested = new juce::DynamicObject();
                nested->setProperty ("n", item);
                set (item, "meta", juce::var (nested));
            }
        }

        const auto files = list.getFiles();
        ASSERT_TRUE (files.isArray());
        ASSERT_EQ (files.size(), numItems);

        for (int item = 0; item < numItems; ++item)
        {
            // Built in the order the properties were set. Item 1507 gives group=4, FileText,
            // index=1 and file_status=s1507, although "text" was stored as its index.
            juce::String expected;
            expected << "path=" << pathOf (item);

            if (item % 4 == 3)
                expected << " group=" << item % 9;

            expected << " file_icon=" << (item % 2 == 0 ? "FileSoundO" : "FileText") << " index=" << item / (numItems / 2);

            if (item % 3 == 1)
                expected << " file_status=s" << item;
            if (item % 7 == 0)
                expected << " meta=" << item;

            juce::String actual;

            for (const auto& property : files[item].getDynamicObject()->getProperties())
            {
                actual << (actual.isEmpty() ? "" : " ") << property.name.toString() << "=";
                // A nested object is written as its n, which equals the item number, so a meta
                // copied from the wrong item would show.
                actual << (property.value.isObject() ? property.value["n"].toString() : property.value.toString());
            }

            EXPECT_EQ (actual, expected) << item;
            // Needed beside the text comparison, since the string "1" and the number 1 look the
            // same there.
            EXPECT_TRUE (files[item]["index"].isInt()) << item;
        }

        // Changing the answer changes nothing in the list.
        files[0].getDynamicObject()->setProperty ("file_status", "changed");
        files[0]["meta"].getDynamicObject()->setProperty ("n", -1);
        // Item 0 suits both checks: it has no file_status, as 0 % 3 is not 1, and it has a meta
        // whose n is 0. A shared outer object would show the new key, and a shared nested one
        // would show -1.
        const auto again = list.getFiles();
        EXPECT_FALSE (again[0].getDynamicObject()->hasProperty ("file_status"));
        EXPECT_EQ ((int) again[0]["meta"]["n"], 0);
    }
}
