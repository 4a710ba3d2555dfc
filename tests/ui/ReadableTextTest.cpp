// Texts that carry a result or an instruction, measured in the pixels of the
// main view painted at the program's first window size (650 x 550): every
// line of them stands at least 11 pixels tall, and what does not fit is cut
// at whole words and read whole in a tooltip.

#include <gtest/gtest.h>

#include "InkLines.h"
#include "UiTestSupport.h"
#include "recipes/NucleusFlavourVix.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"
#include "ui/TreeItemComponent.h"
#include "ui/TreeTool.h"
#include "ui/ValueTreeItem.h"

namespace
{
    using namespace ui_testing;
    using testing_support::FakeAppListener;
    using testing_support::TemporaryFolder;
    using testing_support::runMessageLoopUntil;

    constexpr int windowWidth = 650, windowHeight = 550;
    constexpr int readableHeight = 11;

    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    ValueTreeItem::TreeItemComponent* findRow (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* row = dynamic_cast<ValueTreeItem::TreeItemComponent*> (child))
                return row;

            if (auto* found = findRow (*child))
                return found;
        }

        return nullptr;
    }

    struct ReadableText : public ::testing::Test
    {
        ReadableText()
        {
            view.addApplicationListener (&app);
            view.stopTimer();
            view.setSize (windowWidth, windowHeight);
            view.setViewState (0, true);
        }

        juce::Image paintView()     { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f); }
        juce::Colour palette (int index) const   { return lookAndFeel.lookAndFeel.getPaletteColour (index); }

        ScopedTNLookAndFeel lookAndFeel;
        FakeAppListener app;
        InterfaceUser view;
        TemporaryFolder temp;
    };

    // A file's status, as the checks and conversions set it: short ones whole
    // on one or two lines, a long one cut at a word with its tooltip.
    TEST_F (ReadableText, AFilesStatusInTheDefaultWindow)
    {
        const auto file = temp.getChildFile ("speech 32 bit.aiff");
        ASSERT_TRUE (file.replaceWithText ("x"));
        view.addFiles ({ file.getFullPathName() }, -1, -1);
        view.timerCallback();

        struct Case { const char* status; bool whole; };
        const Case cases[] = {
            { "passed: -23.0 LUFS, -1.2 dBTP", true },
            { "5.7 dB: I -28.7 -> -23.0 LUFS, copy played back", true },
            { "no corrected copy: no write codec match found for file extension .aiff", false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.status);
            view.setFileProperty (file.getFullPathName(), 0, "file_status", c.status);
            view.timerCallback();

            ValueTreeItem::TreeItemComponent* row = nullptr;
            ASSERT_TRUE (runMessageLoopUntil ([&] { return (row = findRow (view)) != nullptr && row->getWidth() > 0; }, 10000));

            const auto image = paintView();
            const auto area = view.getLocalArea (row, ValueTreeItem::TreeItemComponent::statusArea (row->getWidth(), row->getHeight())
                                                          .toNearestInt());
            const auto lines = findInkLines (image, area, palette (TNLookAndFeel::panel), palette (TNLookAndFeel::secondary));

            ASSERT_FALSE (lines.isEmpty());
            EXPECT_LE (lines.size(), 2);
            EXPECT_GE (tallestInkLine (lines), readableHeight) << "in a row " << row->getWidth() << " wide";
            EXPECT_EQ (row->getTooltip(), c.whole ? juce::String() : juce::String (c.status));
        }
    }

    // The footer's status line, where a run sums up what it did.
    TEST_F (ReadableText, TheFootersStatusLineInTheDefaultWindow)
    {
        view.timerCallback();   // the first tick applies the palette

        const juce::String summary ("EBU R128: 1 of 8 files within target; 7 corrected copies written; 1 could not be written");
        const auto endless = juce::String::repeatedString ("copy played back and weighed again, ", 12).trim();

        for (const auto& text : { summary, endless })
        {
            SCOPED_TRACE (text);
            view.setMainMessage (text);
            view.timerCallback();

            auto* status = findChild (view, "statusTextLabel");
            ASSERT_NE (status, nullptr);
            const auto area = status->getBounds();
            const auto image = paintView();
            const auto lines = findInkLines (image, area.reduced (1), image.getPixelAt (area.getX() + 1, area.getY() + 1),
                                             palette (TNLookAndFeel::text));

            ASSERT_FALSE (lines.isEmpty());
            EXPECT_LE (lines.size(), 2);
            EXPECT_GE (tallestInkLine (lines), readableHeight);
            ASSERT_NE (dynamic_cast<StatusLabel*> (status), nullptr);
            EXPECT_EQ (dynamic_cast<StatusLabel*> (status)->getTooltip(), text == summary ? juce::String() : text);
        }
    }

    // The hint behind an empty list: the recipe's description (here the
    // longest of the default recipes'), whole in the default window.
    TEST_F (ReadableText, TheEmptyListsRecipeHintInTheDefaultWindow)
    {
        const juce::String description ("Writes the audio of each file (audio or video: its first audio stream, or the first two mono "
                                         "tracks as the pair they are) as lossless FLAC, keeping its sample rate and channels. Each "
                                         "written file is checked: audio present, the source's length within half a second. Needs ffmpeg.");
        view.setRecipeInfo ("chef", "Convert to FLAC", description, {});
        view.showCoverHint (true);

        auto& cover = view.getCoverView();
        ASSERT_TRUE (cover.isShowingHint());
        const auto card = cover.getHintCard() + cover.getPosition();
        ASSERT_FALSE (card.isEmpty());

        const auto image = paintView();
        const auto ground = image.getPixelAt (card.getX() + 2, card.getY() + 2);
        const auto lines = findInkLines (image, card.reduced (4), ground, palette (TNLookAndFeel::text));

        ASSERT_FALSE (lines.isEmpty());
        EXPECT_GE (tallestInkLine (lines), readableHeight) << "on a card of " << card.toString();
        EXPECT_TRUE (cover.isHintWhole());
        EXPECT_EQ (view.getFilesTree().getTooltip(), "");

        // Far too long for any card: cut, and whole in the tree's tooltip.
        const auto endless = juce::String::repeatedString ("Every copy is played back and weighed again. ", 60).trim();
        view.setRecipeInfo ("chef", "Endless", endless, {});
        view.showCoverHint (true);
        const auto cut = findInkLines (paintView(), card.reduced (4), ground, palette (TNLookAndFeel::text));
        EXPECT_GE (tallestInkLine (cut), readableHeight);
        EXPECT_FALSE (cover.isHintWhole());
        EXPECT_EQ (view.getFilesTree().getTooltip(), endless);
    }
}
