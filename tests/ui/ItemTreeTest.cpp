/*
 * Drives the item tree without a running message loop: files go into a real view, and selections,
 * drops, presses, hover ticks and paints are made by direct calls. The ItemTree fixture stops the
 * view's timer, so a queued change shows in the tree after a test calls
 * applyPendingItemOperations, which has to come before the rows are read. Results are compared as
 * short strings of rows, groups and selected indices. The RowPainting fixture needs no view: it
 * builds single nodes, paints them into images and checks pixels or recorded glyphs at fixed
 * places in the row.
 */
#include <gtest/gtest.h>

#include "TextRecording.h"
#include "UiTestSupport.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"
#include "ui/TreeItemComponent.h"
#include "ui/TreeTool.h"

namespace
{
    using namespace ui_testing;
    using testing_support::FakeAppListener;
    using testing_support::TemporaryFolder;
    using Row = ValueTreeItem::TreeItemComponent;

    struct ItemTree : public ::testing::Test
    {
        ItemTree()
        {
            view.addApplicationListener (&app);
            // With the timer stopped, the moment at which queued changes are applied is in the
            // test's hands.
            view.stopTimer();

            // The two text files exist on disk but are not in the list at first; tests add or drop
            // them later.
            for (auto name : { "A.wav", "B.wav", "C.wav", "D.wav", "new1.txt", "new2.txt" })
                folder.getChildFile (name).replaceWithText ("x");

            view.addFiles ({ path ("A.wav"), path ("B.wav"), path ("C.wav"), path ("D.wav") }, -1, -1);
            view.applyPendingItemOperations();
        }

        juce::String path (const juce::String& name) const  { return folder.getChildFile (name).getFullPathName(); }

        // Gives the tree node at a row, not the list's child. The row must exist, since the result
        // is dereferenced after the check.
        ValueTreeItem& item (int row)
        {
            auto* found = dynamic_cast<ValueTreeItem*> (view.getRootItem().getSubItem (row));
            EXPECT_NE (found, nullptr) << row;
            return *found;
        }

        // Rows as "A 1" (name and group, "-" for none).
        juce::String rows()
        {
            juce::StringArray texts;

            for (const auto& child : view.getItemList().getRoot())
            {
                const auto group = ValueTreeItem::getItemGroup (child);
                // The id is a path with a number after a colon, so the path is split off before
                // the name is taken: "/x/A.wav:0" in group 1 becomes "A 1".
                texts.add (juce::File (ItemList::splitIdPath (child.getProperty ("idpath")).path).getFileNameWithoutExtension()
                           + " " + (group < 0 ? juce::String ("-") : juce::String (group)));
            }

            return texts.joinIntoString (", ");
        }

        juce::String selectedRows()
        {
            juce::StringArray texts;

            for (int i = 0; i < view.getRootItem().getNumSubItems(); ++i)
                if (item (i).isSelected())
                    texts.add (juce::String (i));

            return texts.joinIntoString (" ");
        }

        // Replaces the selection. The old one is cleared once at the start, and the false in
        // setSelected keeps each further row from deselecting the ones before it.
        void select (std::initializer_list<int> selection)
        {
            view.getFilesTree().clearSelectedItems();

            for (auto row : selection)
                item (row).setSelected (true, false);
        }

        // Makes the drop directly, without asking the target whether it is interested. The details
        // carry no rows, just the text "file" and the tree as source, so which rows are dropped
        // depends on the selection made beforehand.
        void dropRowsOn (juce::TreeViewItem& target, int insertIndex)
        {
            target.itemDropped (juce::DragAndDropTarget::SourceDetails ("file", &view.getFilesTree(), {}), insertIndex);
        }

        // The order of these members matters: the look and feel and the listener are made before
        // the view and destroyed after it, and folder is read from temp, which must exist by then.
        ScopedTNLookAndFeel lookAndFeel;
        FakeAppListener app;
        InterfaceUser view;
        TemporaryFolder temp;
        juce::File folder { temp.getFolder() };
    };

    // A drop onto a row changes groups and leaves the order alone. The target's group is taken
    // over if it has one; otherwise dragged rows and target get a new one together.
    TEST_F (ItemTree, RowsDroppedOntoARowJoinItsGroup)
    {
        view.setFileProperty (path ("C.wav"), 0, "group", "3");
        view.applyPendingItemOperations();

        select ({ 0, 1 });
        dropRowsOn (item (3), 0);
        EXPECT_EQ (rows(), "A 1, B 1, C 3, D 1");   // the smallest group not in use; nothing moves

        // A already has group 1 here and leaves it for C's group 3, while B and D stay in group 1.
        select ({ 0 });
        dropRowsOn (item (2), 0);
        EXPECT_EQ (rows(), "A 3, B 1, C 3, D 1");

        select ({ 1 });
        dropRowsOn (item (1), 0);                   // onto itself
        EXPECT_EQ (rows(), "A 3, B 1, C 3, D 1");
    }

    TEST_F (ItemTree, RowsDroppedIntoAGapMove)
    {
        // Index 4 is the gap below the last of four rows. The moved rows arrive in reverse: A and
        // B end up as B, A.
        select ({ 0, 1 });
        dropRowsOn (view.getRootItem(), 4);
        EXPECT_EQ (rows(), "C -, D -, B -, A -");

        // Row 1 is now D; dropped at gap 0 it comes before C. The count shows that rows are moved
        // and not copied, and the selection is empty afterwards.
        select ({ 1 });
        dropRowsOn (view.getRootItem(), 0);
        EXPECT_EQ (rows(), "D -, C -, B -, A -");
        EXPECT_EQ (view.getRootItem().getNumSubItems(), 4);
        EXPECT_EQ (selectedRows(), "");
    }

    TEST_F (ItemTree, FilesDroppedOntoARowAreGroupedAboveIt)
    {
        // The target is row 1, B. Both files go in directly above it with the later one first, and
        // B, which had no group, joins them in the new group 1.
        view.getRootItem().getSubItem (1)->filesDropped ({ path ("new1.txt"), path ("new2.txt") }, 0);
        view.applyPendingItemOperations();
        EXPECT_EQ (rows(), "A -, new2 1, new1 1, B 1, C -, D -");

        // A drop on the root goes into the gap at index 2 and gives no group, even though the rows
        // on both sides of it are in group 1.
        view.getRootItem().filesDropped ({ path ("new1.txt") }, 2);
        view.applyPendingItemOperations();
        EXPECT_EQ (rows(), "A -, new2 1, new1 -, new1 1, B 1, C -, D -");
        // The same path is now in the list twice. The number at the end of the id tells the
        // entries apart, and the new entry gets 1.
        EXPECT_EQ (view.getItemList().getRoot().getChild (2).getProperty ("idpath").toString(), path ("new1.txt") + ":1");
    }

    TEST_F (ItemTree, NothingIsDraggedOrDroppedWhileARecipeRuns)
    {
        // While the view is busy a row offers nothing to drag and declines files and rows. The
        // drops below are made all the same, which shows that the drop handlers themselves ignore
        // them too.
        view.setBusy (true);
        auto& row = item (0);

        EXPECT_TRUE (row.getDragSourceDescription().isVoid());
        EXPECT_FALSE (row.isInterestedInFileDrag ({ path ("new1.txt") }));
        EXPECT_FALSE (row.isInterestedInDragSource ({ "file", nullptr, {} }));

        row.filesDropped ({ path ("new1.txt") }, 0);
        select ({ 1 });
        dropRowsOn (item (3), 0);
        dropRowsOn (view.getRootItem(), 0);
        view.applyPendingItemOperations();
        EXPECT_EQ (rows(), "A -, B -, C -, D -");

        view.setBusy (false);
        EXPECT_EQ (row.getDragSourceDescription().toString(), "file");
        EXPECT_TRUE (row.isInterestedInFileDrag ({ path ("new1.txt") }));
        // An empty file list is declined even when the view is idle.
        EXPECT_FALSE (row.isInterestedInFileDrag ({}));
    }

    // The search for a group looks at the children's props alone, so plain value trees are enough
    // and no view is needed.
    TEST (ItemTreeGroups, NewGroupIsTheSmallestFreeOneUpTo1000)
    {
        juce::ValueTree root ("root");
        EXPECT_EQ (ValueTreeItem::findFreeGroup (root), 1);

        for (int group : { 1, 2, 4, -1 })
        {
            juce::ValueTree child ("file");
            auto* props = new juce::DynamicObject();
            // The -1 stands for a child without a group property. With 1, 2 and 4 in use the first
            // gap is 3.
            if (group >= 0)
                props->setProperty ("group", group);
            // The property takes a share in the reference-counted object, so nothing here deletes
            // it.
            child.setProperty ("props", props, nullptr);
            root.appendChild (child, nullptr);
        }

        EXPECT_EQ (ValueTreeItem::findFreeGroup (root), 3);

        juce::ValueTree full ("root");
        for (int group = 1; group <= 1000; ++group)
        {
            juce::ValueTree child ("file");
            auto* props = new juce::DynamicObject();
            props->setProperty ("group", group);
            child.setProperty ("props", props, nullptr);
            full.appendChild (child, nullptr);
        }

        // With 1 to 1000 all taken there is no free number left, and the result stays at 1000,
        // which is then shared with the group that has it.
        EXPECT_EQ (ValueTreeItem::findFreeGroup (full), 1000);
    }

    // Rows can be selected and the root cannot. A change to the list drops the selection, so code
    // that needs it must read it before the change is applied.
    TEST_F (ItemTree, OnlyRowsAreSelectableAndChangesClearTheSelection)
    {
        EXPECT_FALSE (view.getRootItem().canBeSelected());
        EXPECT_TRUE (item (0).canBeSelected());
        EXPECT_EQ (item (0).getItemHeight(), 70);

        select ({ 0, 2 });
        view.addFile (path ("new1.txt"), -1, -1);
        view.applyPendingItemOperations();
        EXPECT_EQ (selectedRows(), "");

        // Selecting all works as a toggle: if at least one of the five rows is unselected, all
        // become selected; if all are selected already, the selection is cleared.
        view.selectAllFiles();
        EXPECT_EQ (selectedRows(), "0 1 2 3 4");
        view.selectAllFiles();
        EXPECT_EQ (selectedRows(), "");
        select ({ 1 });
        view.selectAllFiles();
        EXPECT_EQ (selectedRows(), "0 1 2 3 4");
    }

    // Guards the incremental update of the tree. Rebuilding all nodes would give the same picture,
    // so the test counts the nodes made and compares node addresses before and after each change.
    TEST_F (ItemTree, AChangeBuildsOnlyTheRowNodeItChangesAndTheOthersStay)
    {
        for (int i = 0; i < 300; ++i)
            folder.getChildFile ("n" + juce::String (i) + ".wav").create();

        int made = 0;
        // The callback counts the nodes made below the root; it is set after the fixture's four
        // rows exist, so those are not counted.
        view.getRootItem().onSubItemMade = [&] (ValueTreeItem&) { ++made; };

        const auto nodes = [this]
        {
            std::vector<juce::TreeViewItem*> items;
            for (int i = 0; i < view.getRootItem().getNumSubItems(); ++i)
                items.push_back (view.getRootItem().getSubItem (i));
            return items;
        };

        // Each row node stands for the child at its row, whatever the change was.
        const auto nodesMatchTheTree = [this]
        {
            const auto root = view.getItemList().getRoot();

            if (view.getRootItem().getNumSubItems() != root.getNumChildren())
                return false;

            // Comparing value trees asks whether both refer to the same underlying node, not
            // whether their contents are equal, so two rows in swapped order are noticed.
            for (int i = 0; i < root.getNumChildren(); ++i)
                if (item (i).getTree() != root.getChild (i))
                    return false;

            return true;
        };

        // Even numbers are appended and odd ones inserted at row 2, so one batch mixes changes at
        // the end with changes in the middle, and each file may still cost one node at most.
        for (int i = 0; i < 300; ++i)
            view.addFile (path ("n" + juce::String (i) + ".wav"), i % 2 == 0 ? -1 : 2, -1);

        view.applyPendingItemOperations();
        EXPECT_EQ (made, 300);
        EXPECT_TRUE (nodesMatchTheTree());

        auto before = nodes();
        made = 0;
        view.addFile (path ("new1.txt"), -1, -1);
        view.applyPendingItemOperations();
        EXPECT_EQ (made, 1);
        auto after = nodes();
        ASSERT_EQ (after.size(), before.size() + 1);
        // The new row is the last one, so the old nodes must be an unchanged prefix of the new
        // list.
        EXPECT_TRUE (std::equal (before.begin(), before.end(), after.begin()));

        // Removed from the middle: the rows around it are the same nodes.
        before = nodes();
        select ({ 10 });
        view.removeSelectedFiles();
        view.applyPendingItemOperations();
        after = nodes();
        // The counter was not reset, so the 1 is still the node of new1.txt: the removal has made
        // none.
        EXPECT_EQ (made, 1);
        ASSERT_EQ (after.size() + 1, before.size());
        // Finds the one node that is no longer in the tree. Its address is compared but not
        // followed, as the node may have been deleted with its row.
        const auto gone = std::find_if (before.begin(), before.end(), [&] (juce::TreeViewItem* node)
                                        { return std::find (after.begin(), after.end(), node) == after.end(); });
        ASSERT_NE (gone, before.end());
        before.erase (gone);
        // With the removed node taken out, both lists must be equal in order as well.
        EXPECT_EQ (before, after);
        EXPECT_TRUE (nodesMatchTheTree());

        // Selected and removed, last row first; a move by drop; both keep the nodes in step.
        select ({ 0, 5, 6, 200 });
        view.removeSelectedFiles();
        view.applyPendingItemOperations();
        EXPECT_EQ (made, 1);
        EXPECT_TRUE (nodesMatchTheTree());

        select ({ 1, 2 });
        dropRowsOn (view.getRootItem(), 100);
        EXPECT_TRUE (nodesMatchTheTree());
        // Four rows from the fixture, 300 added, one more added, one and then four removed: 300
        // are left, and the move by drop does not change that.
        EXPECT_EQ (view.getRootItem().getNumSubItems(), 4 + 300 + 1 - 1 - 4);

        view.removeAllFiles();
        view.applyPendingItemOperations();
        EXPECT_EQ (view.getRootItem().getNumSubItems(), 0);
    }

    TEST_F (ItemTree, SelectedRowsAreRemovedOrUngrouped)
    {
        view.setFileProperty (path ("A.wav"), 0, "group", "2");
        view.setFileProperty (path ("B.wav"), 0, "group", "2");
        view.applyPendingItemOperations();

        select ({ 0 });
        // Only the selected row loses its group. B keeps group 2 although it is now alone in it.
        view.clearGroupOfSelected();
        view.applyPendingItemOperations();
        EXPECT_EQ (rows(), "A -, B 2, C -, D -");

        // Rows 1 and 3 are B and D; removing both in one call must not let the first removal shift
        // the second.
        select ({ 1, 3 });
        view.removeSelectedFiles();
        view.applyPendingItemOperations();
        EXPECT_EQ (rows(), "A -, C -");
    }

    //==============================================================================
    TEST_F (ItemTree, PressesFollowTheSelectionRules)
    {
        // The row components are made once for the four items and reused. That works because
        // presses change the selection but not the list.
        std::vector<std::unique_ptr<Row>> rowComponents;
        for (int i = 0; i < 4; ++i)
            rowComponents.push_back (std::make_unique<Row> (item (i)));

        const auto press = [&] (int row, int extra)
        {
            auto& component = *rowComponents[(size_t) row];
            // The left button is part of each press; extra adds shift or ctrl, and 0 makes it a
            // plain press.
            component.mouseDown (makeMouseEvent (component, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra)));
        };

        press (2, juce::ModifierKeys::shiftModifier);       // no plain press yet: from the first row
        EXPECT_EQ (selectedRows(), "0 1 2");

        press (1, 0);                                        // all selected would be needed to narrow a selected row
        EXPECT_EQ (selectedRows(), "0 1 2");

        press (3, 0);                                        // an unselected row alone
        EXPECT_EQ (selectedRows(), "3");

        press (1, juce::ModifierKeys::shiftModifier);        // extends from the last plain press
        EXPECT_EQ (selectedRows(), "1 2 3");

        press (2, juce::ModifierKeys::ctrlModifier);         // toggles one row
        EXPECT_EQ (selectedRows(), "1 3");
        press (0, juce::ModifierKeys::ctrlModifier);
        EXPECT_EQ (selectedRows(), "0 1 3");

        // The range adds to the selection and does not replace it: rows 0 to 2 are selected and
        // row 3 stays selected from before.
        press (2, juce::ModifierKeys::shiftModifier);        // from row 0, the last press that stored its index
        EXPECT_EQ (selectedRows(), "0 1 2 3");

        press (1, 0);                                        // everything selected: a plain press narrows
        EXPECT_EQ (selectedRows(), "1");
    }

    TEST (ItemTreeRow, HoverFadesInSteps)
    {
        // One value for each step from 0 to 8. The fade stays at zero up to step 3 and then grows
        // by 5/22 a step, so that step 8 is exactly 1: step 5 is 1 - 3 * 5/22 = 0.3182.
        const float expected[] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0909f, 0.3182f, 0.5455f, 0.7727f, 1.0f };

        for (int step = 0; step <= Row::hoverSteps; ++step)
            EXPECT_NEAR (Row::hoverFraction (step), expected[step], 0.0001f) << step;
    }

    TEST_F (ItemTree, RowHoverStepsFollowTheMouse)
    {
        Row row (item (0));
        row.mouseEnter (makeMouseEvent (row, {}));

        // The timer callback is called by hand, one step per call. Ten ticks go past the end on
        // purpose: the step stops at 8.
        for (int tick = 1; tick <= 10; ++tick)
        {
            row.timerCallback();
            EXPECT_EQ (row.getHoverStep(), juce::jmin (tick, 8));
        }

        // Leaving does not reset the fade. It runs backwards from where it is, so two ticks lead
        // from 8 to 6, and further ticks stop at 0.
        row.mouseExit (makeMouseEvent (row, {}));
        row.timerCallback();
        row.timerCallback();
        EXPECT_EQ (row.getHoverStep(), 6);

        for (int tick = 0; tick < 10; ++tick)
            row.timerCallback();

        EXPECT_EQ (row.getHoverStep(), 0);
        EXPECT_EQ (row.getHoverFraction(), 0.0f);
    }

    TEST (ItemTreeRow, WritesNamesAndReadsIconColours)
    {
        EXPECT_EQ (Row::makeRowTexts ("/x/take.wav:0").name, "take.wav");
        // The number in the id counts from 0 and the name shows it from the second entry on, one
        // higher: 1 gives "(2)" and 12 gives "(13)".
        EXPECT_EQ (Row::makeRowTexts ("/x/take.wav:1").name, "take.wav (2)");
        EXPECT_EQ (Row::makeRowTexts ("/x/take.wav:1").folder, "/x");
        // The path may contain colons itself, so the split is at the last one.
        EXPECT_EQ (Row::makeRowTexts ("/a:b/c:12").name, "c (13)");
        EXPECT_EQ (Row::makeRowTexts (":0").name, "");

        const juce::Colour accent (0xff5e71e8);
        // A missing property can arrive as a void or as an undefined value, and both give the
        // accent colour.
        EXPECT_EQ (Row::readIconColour ({}, accent), accent);
        EXPECT_EQ (Row::readIconColour (juce::var::undefined(), accent), accent);
        EXPECT_EQ (Row::readIconColour ("FF008800", accent), juce::Colour (0xff008800));
        // The text is read as hexadecimal alpha, red, green and blue. Six digits leave the alpha
        // at 0.
        EXPECT_EQ (Row::readIconColour ("ff0000", accent), juce::Colour (0x00ff0000));
    }

    TEST_F (ItemTree, TooltipComesFromTheItem)
    {
        Row row (item (0));
        EXPECT_EQ (row.getTooltip(), "");

        view.setFileProperty (path ("A.wav"), 0, "file_tooltip", "a take");
        view.applyPendingItemOperations();
        // A new row component is made after the change, and the tooltip is read from that one.
        Row rebuilt (item (0));
        EXPECT_EQ (rebuilt.getTooltip(), "a take");
    }

    //==============================================================================
    struct RowPainting : public ::testing::Test
    {
        // Builds a node with the two properties that the row reads: the id path and an object with
        // the item's settings. The settings are copied, so changing props later does not affect a
        // node already made.
        juce::ValueTree makeNode (const juce::String& idPath, const juce::NamedValueSet& props)
        {
            juce::ValueTree node ("file");
            node.setProperty ("idpath", idPath, nullptr);
            auto* object = new juce::DynamicObject();
            for (auto& p : props)
                object->setProperty (p.name, p.value);
            node.setProperty ("props", object, nullptr);
            return node;
        }

        juce::Image paintRow (const juce::ValueTree& node, int width = 1000)
        {
            // The row refers to the item, so the item is declared first and outlives it. The image
            // starts out transparent, which lets a test see where nothing was painted.
            ValueTreeItem item (node);
            Row row (item);
            row.setSize (width, 70);
            juce::Image image (juce::Image::ARGB, width, 70, true);
            juce::Graphics g (image);
            row.paint (g);
            return image;
        }

        // Colours come from the active look and feel by index. In these tests 0 is the name, 1 the
        // status, 2 the accent, 3 the card and 4 the number in the badge.
        juce::Colour palette (int index) const   { return lookAndFeel.lookAndFeel.getPaletteColour (index); }

        ScopedTNLookAndFeel lookAndFeel;
        TemporaryFolder temp;
    };

    TEST_F (RowPainting, DrawsCardGlyphBadgeNameAndStatus)
    {
        const auto file = temp.getChildFile ("take.wav");
        file.replaceWithText ("x");

        juce::NamedValueSet props;
        props.set ("file_icon", "FileSoundO");
        props.set ("group", 12);
        props.set ("file_status", "Done: -23 LUFS");
        const auto image = paintRow (makeNode (file.getFullPathName() + ":0", props));

        EXPECT_EQ (pixel (image, 10, 10), palette (3));                                  // card
        EXPECT_EQ (pixel (image, 4, 35).getAlpha(), 0);                                  // outside the card
        // The circle fills the 19 by 19 square at 15, 26. The point is one pixel below its top,
        // where the digits of the number do not reach.
        EXPECT_EQ (pixel (image, 24, 27), palette (2));                                  // badge circle
        // Text and glyphs have soft edges, so these checks ask for a minimum of pixels near a
        // colour and not for an exact count.
        EXPECT_GT (countPixelsNear (image, { 15, 26, 19, 19 }, palette (4)), 5);         // its number
        EXPECT_GT (countPixelsNear (image, { 47, 22, 45, 28 }, palette (2)), 20);        // glyph in the accent
        EXPECT_GT (countPixelsNear (image, { 115, 0, 285, 70 }, palette (0)), 20);       // name
        // The status area starts at 435 and is 557 wide, so it ends at 992, the card's right edge
        // in a row of 1000.
        EXPECT_GT (countPixelsNear (image, { 435, 0, 557, 70 }, palette (1)), 20);       // status
    }

    TEST_F (RowPainting, IconColourAndSelection)
    {
        const auto file = temp.getChildFile ("take.wav");
        file.replaceWithText ("x");

        juce::NamedValueSet props;
        props.set ("file_icon_color", "FF008800");
        const auto node = makeNode (file.getFullPathName() + ":1", props);
        const auto image = paintRow (node);

        EXPECT_GT (countPixelsNear (image, { 47, 22, 45, 28 }, juce::Colour (0xff008800)), 20);   // "File" in green
        EXPECT_EQ (countPixelsNear (image, { 47, 22, 45, 28 }, palette (2)), 0);
        EXPECT_EQ (countPixelsNear (image, { 15, 26, 19, 19 }, palette (2)), 0);                  // no group, no badge
        EXPECT_EQ (countPixelsNear (image, { 435, 0, 557, 70 }, palette (1)), 0);                 // no status

        juce::TreeView tree;
        ValueTreeItem root (juce::ValueTree ("root"));
        // addSubItem hands the sub item to the root, which deletes it. The tree view does not own
        // the root.
        auto* sub = new ValueTreeItem (node);
        root.addSubItem (sub);
        tree.setRootItem (&root);
        sub->setSelected (true, true);

        Row row (*sub);
        row.setSize (1000, 70);
        juce::Image selected (juce::Image::ARGB, 1000, 70, true);
        {
            juce::Graphics g (selected);
            row.paint (g);
        }

        // A selected card has the accent laid over it with alpha 0x99, 153 of 255 or 60 percent.
        // The area is a single pixel, so the count must be 1; the tolerance of 2 allows for
        // rounding in the blend.
        EXPECT_EQ (countPixelsNear (selected, { 10, 10, 1, 1 }, palette (3).overlaidWith (palette (2).withAlpha ((juce::uint8) 0x99)), 2), 1);
        // The root is declared after the tree view and destroyed before it, so it has to be
        // detached first.
        tree.setRootItem (nullptr);
    }

    TEST_F (RowPainting, FoldersAndMissingFiles)
    {
        auto folder = temp.getChildFile ("batch");
        folder.createDirectory();

        juce::NamedValueSet withIcon;
        withIcon.set ("file_icon", "CheckSquare");
        const auto folderImage = paintRow (makeNode (folder.getFullPathName() + ":0", withIcon));
        EXPECT_GT (countPixelsNear (folderImage, { 47, 22, 45, 28 }, palette (1)), 20);   // "FolderO"
        // A folder keeps its own glyph, and the item's icon is drawn smaller inside it: this area
        // is the glyph's area, 6 pixels in on each side.
        EXPECT_GT (countPixelsNear (folderImage, { 53, 28, 33, 16 }, palette (2)), 5);    // the small "CheckSquare"

        // This file was never created. The area checked is larger than the glyph's, so a glyph
        // that was moved or resized would be found too.
        const auto missing = paintRow (makeNode (temp.getChildFile ("gone.wav").getFullPathName() + ":0", {}));
        EXPECT_EQ (countPixelsNear (missing, { 40, 15, 70, 45 }, palette (2)), 0);        // no glyph at all
        EXPECT_EQ (countPixelsNear (missing, { 40, 15, 70, 45 }, palette (1)), 0);
    }

    // At the width the item tree gives its rows in the program's first window
    // (650 wide) and in a wide one.
    TEST_F (RowPainting, TheStatusStaysInsideTheRowInWholeWords)
    {
        const auto file = temp.getChildFile ("take.wav");
        file.replaceWithText ("x");

        struct Case { const char* status; int width; };
        const Case cases[] = {
            { "5.7 dB: I -28.7 -> -23.0 LUFS", 630 },
            { "5.7 dB: I -28.7 -> -23.0 LUFS", 1000 },
            { "Done: -23 LUFS", 630 },
            { "failed: integrated -19.2 LUFS, true peak -0.4 dBTP", 630 },
            { "failed: integrated -19.2 LUFS (above -23.0 +/- 1.0), true peak -0.4 dBTP (above -1.0)", 1000 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.status) + " in " + juce::String (c.width));
            juce::NamedValueSet props;
            props.set ("file_status", c.status);
            ValueTreeItem item (makeNode (file.getFullPathName() + ":0", props));
            Row row (item);
            row.setSize (c.width, 70);

            juce::Image image (juce::Image::ARGB, c.width, 70, true);
            // The context is given the status and the file's name, the two texts that this row
            // draws.
            TextRecordingContext context (image, juce::String (c.status) + "take.wav");
            {
                juce::Graphics g (context);
                row.paint (g);
            }

            // The name ends at 400; what lies right of it is the status.
            const auto isStatus = [] (const TextRecordingContext::Glyph& glyph) { return glyph.box.getX() > 405.0f; };
            const auto lines = context.lines (isStatus);
            EXPECT_LE (lines.size(), 2);
            EXPECT_EQ (checkWholeWords (lines, c.status), "") << lines.joinIntoString (" | ");

            const auto ink = context.inkBounds (isStatus);
            // Clear of the card's edge, which is 8 from the row's end.
            const juce::Rectangle<float> area (435.0f, 0.0f, (float) (c.width - 435 - 20), 70.0f);
            EXPECT_GE (ink.getX(), area.getX());
            EXPECT_LE (ink.getRight(), area.getRight() + 0.5f) << ink.toString();
            EXPECT_GE (ink.getY(), 0.0f);
            EXPECT_LE (ink.getBottom(), 70.0f);
            // The status is readable in the row, so it is not repeated in a tooltip.
            EXPECT_EQ (row.getTooltip(), "");
        }
    }

    // Too long for two lines even at the smallest height: whole words up to
    // an ellipsis, and the row's tooltip (when the recipe set none) has it all.
    TEST_F (RowPainting, AStatusTooLongForTheRowIsReadWholeInTheTooltip)
    {
        const auto file = temp.getChildFile ("take.wav");
        file.replaceWithText ("x");
        // Eight times 39 characters without the last space make 311, far more than two lines hold
        // in a row of 630.
        const auto status = juce::String::repeatedString ("integrated -19.2 LUFS above the target ", 8).trim();

        juce::NamedValueSet props;
        props.set ("file_status", status);
        ValueTreeItem item (makeNode (file.getFullPathName() + ":0", props));
        Row row (item);
        row.setSize (630, 70);

        juce::Image image (juce::Image::ARGB, 630, 70, true);
        TextRecordingContext context (image, status + "take.wav");
        {
            juce::Graphics g (context);
            row.paint (g);
        }

        const auto isStatus = [] (const TextRecordingContext::Glyph& glyph) { return glyph.box.getX() > 405.0f; };
        const auto lines = context.lines (isStatus);
        EXPECT_EQ (lines.size(), 2);
        EXPECT_EQ (checkWholeWords (lines, status, true), "") << lines.joinIntoString (" | ");
        // This is the limit of 610 for a row of this width, with half a pixel for soft edges.
        EXPECT_LE (context.inkBounds (isStatus).getRight(), 610.5f);
        EXPECT_EQ (row.getTooltip(), status);

        // The tooltip, which only shows while the mouse rests on the row, has
        // it then too.
        row.mouseEnter (makeMouseEvent (row, {}));

        // The full number of ticks brings the fade to its end, so the row is painted in its
        // complete hover state.
        for (int step = 0; step < ValueTreeItem::TreeItemComponent::hoverSteps; ++step)
            row.timerCallback();

        ASSERT_EQ (row.getHoverFraction(), 1.0f);
        {
            juce::Image hovered (juce::Image::ARGB, 630, 70, true);
            juce::Graphics g (hovered);
            row.paint (g);
        }
        EXPECT_EQ (row.getTooltip(), status);

        // The recipe's own tooltip comes first.
        props.set ("file_tooltip", "see the report");
        ValueTreeItem withTooltip (makeNode (file.getFullPathName() + ":0", props));
        Row other (withTooltip);
        other.setSize (630, 70);
        juce::Image again (juce::Image::ARGB, 630, 70, true);
        juce::Graphics g (again);
        other.paint (g);
        EXPECT_EQ (other.getTooltip(), "see the report");
    }

    // The mouse resting on a row shows where its file lies, in the name's
    // place; the status stays as it was, whole and at full strength.
    TEST_F (RowPainting, HoveringShowsThePathAndKeepsTheStatus)
    {
        // The folder's long name makes the path wider than the space before the status, so it has
        // to be shortened.
        const auto folder = temp.getChildFile ("a folder whose name is long enough to reach the status");
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile ("take.wav");
        file.replaceWithText ("x");
        const juce::String status ("too quiet: integrated -30.0 LUFS, TP -30.7 dBTP");

        for (const auto width : { 630, 1000 })
        {
            SCOPED_TRACE (width);
            juce::NamedValueSet props;
            props.set ("file_status", status);
            ValueTreeItem item (makeNode (file.getFullPathName() + ":0", props));
            Row row (item);
            row.setSize (width, 70);
            row.mouseEnter (makeMouseEvent (row, {}));

            for (int step = 0; step < Row::hoverSteps; ++step)
                row.timerCallback();

            ASSERT_EQ (row.getHoverFraction(), 1.0f);
            juce::Image image (juce::Image::ARGB, width, 70, true);
            TextRecordingContext context (image, status + file.getFullPathName());
            {
                juce::Graphics g (context);
                row.paint (g);
            }

            const auto inStatus = [] (const TextRecordingContext::Glyph& glyph) { return glyph.box.getX() > 405.0f; };
            const auto inName = [] (const TextRecordingContext::Glyph& glyph) { return glyph.box.getX() <= 405.0f; };
            EXPECT_EQ (checkWholeWords (context.lines (inStatus), status), "") << context.lines (inStatus).joinIntoString (" | ");
            // The glyph check shows that the words are there, but not how strongly they are drawn.
            // Pixels close to the full status colour show that hovering has not faded them.
            EXPECT_GT (countPixelsNear (image, { 435, 0, width - 455, 70 }, palette (1)), 20) << "the status is faded";

            // The path ends with the file's name and stops before the status.
            const auto path = context.lines (inName);
            ASSERT_EQ (path.size(), 1) << path.joinIntoString (" | ");
            // The path is shortened so that its end survives, and the file's own name stays
            // readable.
            EXPECT_TRUE (path[0].endsWith ("/take.wav")) << path[0];
            EXPECT_LE (context.inkBounds (inName).getRight(), 400.5f);
        }

        // Without a status the path has the row's whole width.
        ValueTreeItem plain (makeNode (file.getFullPathName() + ":0", {}));
        Row row (plain);
        row.setSize (1000, 70);
        row.mouseEnter (makeMouseEvent (row, {}));

        for (int step = 0; step < Row::hoverSteps; ++step)
            row.timerCallback();

        juce::Image image (juce::Image::ARGB, 1000, 70, true);
        TextRecordingContext context (image, file.getFullPathName());
        {
            juce::Graphics g (context);
            row.paint (g);
        }

        // The recorded lines are compared without spaces, so the spaces in the folder's name are
        // taken out of the expected path as well.
        EXPECT_EQ (context.lines().joinIntoString (""), file.getFullPathName().removeCharacters (" "));
    }

    TEST_F (RowPainting, AStatusClipsTheNameAt400)
    {
        // Sixty wide letters make a name that runs well past 400 if nothing stops it.
        const auto file = temp.getChildFile (juce::String::repeatedString ("W", 60) + ".wav");
        file.replaceWithText ("x");

        juce::NamedValueSet withStatus;
        withStatus.set ("file_status", "ok");
        const auto clipped = paintRow (makeNode (file.getFullPathName() + ":0", withStatus));
        const auto free = paintRow (makeNode (file.getFullPathName() + ":0", {}));

        // The strip from 402 to 434 lies between the end of the name and the start of the status.
        // It must be empty of the name's colour with a status and hold some of it without one,
        // which shows that the status causes the clipping.
        EXPECT_EQ (countPixelsNear (clipped, { 402, 0, 32, 70 }, palette (0), 60), 0);
        EXPECT_GT (countPixelsNear (free, { 402, 0, 32, 70 }, palette (0), 60), 5);
    }
}
