// A tooltip is a window of the program's own over its main window. Where it
// shrinks or goes, the X server asks the main window to paint that area again;
// the request arrives while the program is busy with the tooltip itself, and
// it must still be answered, however quiet the program is afterwards.

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/TNLookAndFeel.h"

#include "GuiTestSupport.h"

#include <functional>

namespace
{
    using namespace gui_testing;
    using testing_support::runMessageLoopUntil;

    /** Paints itself plain and keeps every area it was asked to paint. */
    struct PaintRecorder : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::white);
            painted.add (g.getClipBounds());
        }

        bool hasPainted (const juce::RectangleList<int>& area) const
        {
            for (auto& part : area)
                if (! painted.containsRectangle (part))
                    return false;

            return true;
        }

        juce::RectangleList<int> painted;
    };

    /** The tooltip window's place on the screen as the X server has it; empty when it is not viewable. */
    juce::Rectangle<int> viewableBounds (juce::TooltipWindow& tip)
    {
        auto* peer = tip.getPeer();

        if (peer == nullptr || ! tip.isVisible())
            return {};

        juce::String info;

        if (runProgram ({ "xwininfo", "-id", juce::String ((juce::pointer_sized_int) peer->getNativeHandle()) }, &info) != 0
             || ! info.contains ("Map State: IsViewable"))
            return {};

        const auto value = [&] (const char* key)
        {
            return info.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getIntValue();
        };

        return { value ("Absolute upper-left X:"), value ("Absolute upper-left Y:"), value ("Width:"), value ("Height:") };
    }

    struct TooltipWindowOverTheProgram : public ::testing::Test
    {
        TooltipWindowOverTheProgram()
        {
            lookAndFeel.applyPalette();
            juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (&content, false);
            window.setContentComponentSize (700, 500);
            window.setTopLeftPosition (40, 40);
            window.setVisible (true);
            window.toFront (true);
        }

        ~TooltipWindowOverTheProgram() override
        {
            window.clearContentComponent();
            juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        }

        TNLookAndFeel lookAndFeel;
        PaintRecorder content;
        juce::DocumentWindow window { "tooltip test", juce::Colours::white, 0 };
    };

    TEST_F (TooltipWindowOverTheProgram, TheAreaATipNoLongerCoversIsPaintedAgain)
    {
        ASSERT_TRUE (waitUntilWindowIsReady (window));

        // A tip shown by hand stays while the pointer is over one of the
        // program's components; the pointer rests in a corner the tips never reach.
        MouseEventWatcher watcher (content);
        ASSERT_TRUE (movePointerTo (watcher, content.localPointToGlobal (juce::Point<int> (680, 480))));

        struct Case
        {
            const char* what;
            std::function<void (juce::TooltipWindow&, juce::Point<int>)> change;
        };

        const Case cases[] = {
            { "a shorter tip in its place", [] (juce::TooltipWindow& tip, juce::Point<int> at) { tip.displayTip (at, "Browse"); } },
            { "the tip hidden",             [] (juce::TooltipWindow& tip, juce::Point<int>)    { tip.hideTip(); } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            juce::TooltipWindow tip { nullptr, 700 };
            const auto at = content.localPointToGlobal (juce::Point<int> (150, 120));

            tip.displayTip (at, "Show in file manager");
            juce::Rectangle<int> shown;
            ASSERT_TRUE (runMessageLoopUntil ([&] { shown = viewableBounds (tip); return ! shown.isEmpty(); }, 30000))
                << "the tip never showed";
            ASSERT_TRUE (window.getScreenBounds().contains (shown)) << shown.toString();

            content.painted.clear();
            c.change (tip, at);

            juce::RectangleList<int> uncovered (content.getLocalArea (nullptr, shown));

            if (tip.isVisible())
                uncovered.subtract (content.getLocalArea (nullptr, tip.getScreenBounds()));

            ASSERT_FALSE (uncovered.isEmpty());
            EXPECT_TRUE (runMessageLoopUntil ([&] { return content.hasPainted (uncovered); }, 20000))
                << "painted " << content.painted.getBounds().toString() << ", uncovered " << uncovered.getBounds().toString();
        }
    }
}
