// The main view in a real window under Xvfb: files dropped onto the item tree
// become rows, a screenshot of the screen shows them, and real X mouse events
// select, drag and drop them.

#include <gtest/gtest.h>

#include "recipes/SidePanelHeader.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"
#include "ui/TNLookAndFeel.h"
#include "ui/TreeTool.h"
#include "ui/ValueTreeItem.h"

#include "GuiTestSupport.h"

namespace
{
    using namespace gui_testing;
    using testing_support::FakeAppListener;
    using testing_support::TemporaryFolder;
    using testing_support::runMessageLoopUntil;

    // Shows the main view in a real window of 800 by 600 content pixels and checks what the user
    // would see and do there. The constructor builds the view, the window and three small files,
    // then waits for focus, so each test starts with a window that can take X events. Tests that
    // need rows drop the files first, then aim the pointer with screenPointOfRow() and read the
    // outcome from the item list, the tree's selection or screen pixels. X events and repaints
    // arrive late, so results are awaited by running the message loop, not read straight after an
    // action.
    struct MainViewWindow : public ::testing::Test
    {
        // The look and feel becomes the default before the view exists, so the view's components
        // are built with its palette from the start.
        MainViewWindow()
        {
            lookAndFeel.applyPalette();
            juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

            view = std::make_unique<InterfaceUser>();
            view->addApplicationListener (&app);

            window = std::make_unique<juce::DocumentWindow> ("korvantix.app", juce::Colours::white, 0);
            window->setUsingNativeTitleBar (true);
            // The fixture keeps ownership of the view, and false stops the window from resizing
            // itself to it. The two size calls below set both explicitly.
            window->setContentNonOwned (view.get(), false);
            view->setSize (800, 600);
            window->setContentComponentSize (800, 600);
            window->setTopLeftPosition (40, 40);
            window->setVisible (true);
            window->toFront (true);

            view->setRecipeFunctions ("main");
            view->setViewState (0, true);

            for (auto name : { "first take.wav", "second.flac", "notes.txt" })
            {
                // Each file holds a single letter, so the rows cannot depend on readable audio,
                // and the text file is expected to get a row like the others.
                folder.getChildFile (name).replaceWithText ("x");
                files.add (folder.getChildFile (name).getFullPathName());
            }

            // A fatal assertion cannot be used in a constructor. On a timeout the failure is
            // recorded and the test body still runs.
            EXPECT_TRUE (waitUntilWindowIsReady (*window)) << "the window was never shown with the focus";
        }

        // Undoes the setup in reverse: the window lets go of the view before either is destroyed,
        // the view goes before the listener it was given, and the default look and feel is reset
        // before the member it points to dies.
        ~MainViewWindow() override
        {
            window->clearContentComponent();
            window.reset();
            view.reset();
            juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        }

        // Counts row components, not items in the list: visible children of the tree's content
        // with exactly the row height. It therefore lags behind the list until the tree has laid
        // out its rows.
        int numRows()
        {
            int rows = 0;
            for (auto* child : view->getFilesTree().getViewport()->getViewedComponent()->getChildren())
                if (child->isVisible() && child->getHeight() == ValueTreeItem::rowHeight)
                    ++rows;
            return rows;
        }

        // Aims at 35 pixels below the top of a row, counted from the tree's own top edge, so it is
        // right only while the tree is not scrolled. The row need not exist: with three rows, 3
        // and 4 give points on the empty part below them.
        juce::Point<int> screenPointOfRow (int row, int x = 300)
        {
            auto& tree = view->getFilesTree();
            return tree.getScreenPosition() + juce::Point<int> (x, row * ValueTreeItem::rowHeight + 35);
        }

        // Reads the order from the list's value tree, not from the screen, and keeps only the file
        // name of each item's path.
        juce::String rowNames()
        {
            juce::StringArray names;
            for (const auto& child : view->getItemList().getRoot())
                names.add (juce::File (ItemList::splitIdPath (child.getProperty ("idpath")).path).getFileName());
            return names.joinIntoString (", ");
        }

        // Calls the tree's drop handler directly, since no outside program drags the files. It
        // expects an empty list beforehand, because it waits for exactly as many rows as there are
        // files.
        bool dropFilesOnTree()
        {
            auto& tree = view->getFilesTree();
            tree.filesDropped (files, tree.getWidth() / 2, tree.getHeight() - 5);

            // The rows are there once their components are laid out and painted.
            return runMessageLoopUntil ([this] { return numRows() == files.size(); }, 20000);
        }

        TNLookAndFeel lookAndFeel;
        FakeAppListener app;
        std::unique_ptr<InterfaceUser> view;
        std::unique_ptr<juce::DocumentWindow> window;
        TemporaryFolder temp;
        juce::File folder { temp.getFolder() };
        juce::StringArray files;
    };

    // Inserting each file at the front reverses them: "first take.wav", then "second.flac, first
    // take.wav", then "notes.txt, second.flac, first take.wav".
    TEST_F (MainViewWindow, DroppedFilesBecomeRowsThatAScreenshotShows)
    {
        ASSERT_TRUE (dropFilesOnTree());
        // Dropped into the gap before the first row: each file is inserted there.
        EXPECT_EQ (rowNames(), "notes.txt, second.flac, first take.wav");

        const auto panel = lookAndFeel.getPaletteColour (TNLookAndFeel::panel);
        const auto background = lookAndFeel.getPaletteColour (TNLookAndFeel::background);
        const auto accent = lookAndFeel.getPaletteColour (TNLookAndFeel::accent);

        // The repaint reaches the server some time after the rows exist: screenshots until the last card shows.
        juce::Image screen;
        // The screenshot covers the whole screen, so screen coordinates can be used directly as
        // pixel positions in it.
        const auto lastCard = screenPointOfRow (2, 30);
        EXPECT_TRUE (runMessageLoopUntil ([&]
        {
            screen = takeScreenshot (temp.getFolder(), "main-view-rows.png");
            return screen.isValid() && screen.getPixelAt (lastCard.x, lastCard.y) == panel;
        }, 30000));
        ASSERT_TRUE (screen.isValid()) << "no screenshot";

        for (int row = 0; row < 3; ++row)
        {
            const auto card = screenPointOfRow (row, 30);
            EXPECT_EQ (screen.getPixelAt (card.x, card.y), panel) << "row " << row;

            // The icon glyph of the row, in the accent colour.
            int accentPixels = 0;
            const auto glyph = screenPointOfRow (row, 47);
            // Searches a box 45 pixels wide and 28 high, 1260 pixels in all. Red and blue may each
            // differ from the accent by up to 9, which lets slightly blended pixels count, and
            // more than 20 matches are required.
            for (int y = glyph.y - 13; y < glyph.y + 15; ++y)
                for (int x = glyph.x; x < glyph.x + 45; ++x)
                    if (std::abs (screen.getPixelAt (x, y).getBlue() - accent.getBlue()) < 10
                         && std::abs (screen.getPixelAt (x, y).getRed() - accent.getRed()) < 10)
                        ++accentPixels;

            EXPECT_GT (accentPixels, 20) << "row " << row;
        }

        // Where a fourth card would be, the plain background must show.
        const auto belowRows = screenPointOfRow (3, 30);
        EXPECT_EQ (screen.getPixelAt (belowRows.x, belowRows.y), background);
    }

    TEST_F (MainViewWindow, RealClicksSelectRows)
    {
        ASSERT_TRUE (dropFilesOnTree());
        MouseEventWatcher tree (view->getFilesTree());

        ASSERT_TRUE (clickAt (tree, screenPointOfRow (1)));
        ASSERT_TRUE (runMessageLoopUntil ([this] { return view->getFilesTree().getNumSelectedItems() == 1; }));
        EXPECT_TRUE (view->getRootItem().getSubItem (1)->isSelected());

        // Shift extends the selection from row 1 to row 2, so two rows are selected. A plain click
        // would leave one.
        ASSERT_TRUE (clickAt (tree, screenPointOfRow (2), { "shift" }));
        ASSERT_TRUE (runMessageLoopUntil ([this] { return view->getFilesTree().getNumSelectedItems() == 2; }));

        // A press below the rows clears the selection.
        ASSERT_TRUE (clickAt (tree, screenPointOfRow (4)));
        EXPECT_TRUE (runMessageLoopUntil ([this] { return view->getFilesTree().getNumSelectedItems() == 0; }));
    }

    TEST_F (MainViewWindow, RowsDraggedBelowTheListMoveToTheEnd)
    {
        ASSERT_TRUE (dropFilesOnTree());
        MouseEventWatcher tree (view->getFilesTree());

        const auto start = screenPointOfRow (0);
        // Row 4 lies below the three existing rows, so the drag ends on the empty part of the
        // tree.
        const auto end = screenPointOfRow (4);
        ASSERT_TRUE (pressAt (tree, start));

        // Each step of the drag is seen by the row before the next one goes.
        for (int step = 1; step <= 10; ++step)
            ASSERT_TRUE (movePointerTo (tree, { start.x, start.y + (end.y - start.y) * step / 10 })) << "step " << step;

        // Serves twice: releaseAt() may stop waiting once the move is done, even if the release
        // went unreported, and the wait after it covers a release that was seen before the list
        // changed.
        const auto moved = [this] { return rowNames() == "second.flac, first take.wav, notes.txt"; };
        ASSERT_TRUE (releaseAt (tree, moved));
        EXPECT_TRUE (runMessageLoopUntil (moved)) << rowNames().toStdString();
    }

    TEST_F (MainViewWindow, TheCookbookButtonSlidesTheSidePanel)
    {
        juce::Button* cookbook = nullptr;
        // Only direct children of the view are searched. The pointer stays null if none has the
        // name or the match is not a button.
        for (auto* child : view->getChildren())
            if (child->getName() == "cookbookButton")
                cookbook = dynamic_cast<juce::Button*> (child);
        ASSERT_NE (cookbook, nullptr);

        // The button reacts to the release; the watcher sees both before the panel is looked at.
        MouseEventWatcher button (*cookbook);
        ASSERT_TRUE (clickAt (button, cookbook->getScreenBounds().getCentre()));
        ASSERT_TRUE (runMessageLoopUntil ([this] { return view->getSidePanel().isPanelShowing(); }));
        // The panel counts as showing before it has finished sliding, so its resting place at x 0
        // is awaited separately.
        EXPECT_TRUE (runMessageLoopUntil ([this] { return view->getSidePanel().getX() == 0; }, 20000));
        EXPECT_TRUE (view->getCookbookHeader().getFilterField().hasKeyboardFocus (false));

        // A press on the tree, which has no component ID, closes it.
        MouseEventWatcher tree (view->getFilesTree());
        const auto onTree = screenPointOfRow (2);
        // 300 plus 200 puts the press 500 pixels from the tree's left edge. It has to miss the
        // panel: the watcher on the tree would not see a press that landed on it.
        ASSERT_TRUE (clickAt (tree, { onTree.x + 200, onTree.y }));
        EXPECT_TRUE (runMessageLoopUntil ([this] { return ! view->getSidePanel().isPanelShowing(); }));
    }

    TEST_F (MainViewWindow, KeyCommandsReachTheWindowWhileTheFilterFieldHasTheFocus)
    {
        // What the program's window does with its command key mappings.
        KeyRecorder recorder (KeyRecorder::Keys::taken);

        window->addKeyListener (&recorder);
        view->openCookbook();
        ASSERT_TRUE (runMessageLoopUntil ([this] { return view->getSidePanel().getX() == 0; }, 20000));

        // Clicked into, as a user would: the X server's own focus event may
        // still move the focus to the window after the cookbook took it.
        auto& field = view->getCookbookHeader().getFilterField();
        MouseEventWatcher watcher (field);
        ASSERT_TRUE (clickAt (watcher, field.getScreenBounds().getCentre()));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return field.hasKeyboardFocus (false); }));

        runProgram (xdotool ({ "key", "ctrl+period" }));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return recorder.keys.size() == 1; })) << "the window never saw the key";
        EXPECT_EQ (recorder.keys, juce::StringArray ("ctrl + ."));

        // Text still goes into the field.
        runProgram (xdotool ({ "type", "ab" }));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return field.getText() == "ab"; })) << field.getText();
        // The field uses up plain letters, so they never reach the window's listener and the
        // shortcut stays the only recorded key.
        EXPECT_EQ (recorder.keys, juce::StringArray ("ctrl + .")) << field.hasKeyboardFocus (false);

        // The recorder is local while the window lives on in the fixture, so it must be taken off
        // before it goes out of scope.
        window->removeKeyListener (&recorder);
    }

    TEST_F (MainViewWindow, ClearingTheItemCacheLogsAndTellsTheUser)
    {
        juce::var items;
        view->getItems (items);
        // A var refers to its dynamic object, so the mark is set on the very object getItems()
        // handed out. Its absence later shows that a different one is returned after clearing.
        items.getDynamicObject()->setProperty ("kept", 1);

        view->clearItemCache();
        // Checked before the message loop turns, so the line must be logged within the call
        // itself.
        EXPECT_EQ (app.getLogLines(), juce::StringArray ("Item Cache cleared"));

        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE (runMessageLoopUntil ([&]
        {
            // The message box may open later, so all top-level windows are searched on every pass.
            // The assignment in the condition leaves the pointer null unless the last window
            // looked at is an alert.
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if ((alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i))) != nullptr)
                    return true;
            return false;
        }));

        EXPECT_EQ (alert->getName(), "korvantix.app");
        // Ends the box's modal state, which would otherwise keep blocking input to other windows.
        alert->exitModalState (0);

        view->getItems (items);
        EXPECT_FALSE (items.hasProperty ("kept"));
    }
}
