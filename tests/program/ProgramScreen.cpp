#include "ProgramScreen.h"

#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"
#include "ui/RunStateButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <unistd.h>

namespace program_testing
{
    namespace
    {
        juce::String findMainWindowId()
        {
            const auto ids = runTool ({ "xdotool", "search", "--onlyvisible", "--name", "^korvantix\\.app$" });
            return ids.trim().upToFirstOccurrenceOf ("\n", false, false).trim();
        }
    }

    std::optional<juce::Rectangle<int>> findMainWindow()
    {
        const auto id = findMainWindowId();

        if (id.isEmpty())
            return {};

        juce::StringPairArray geometry;

        for (const auto& line : juce::StringArray::fromLines (runTool ({ "xdotool", "getwindowgeometry", "--shell", id })))
            geometry.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

        const juce::Rectangle<int> place (geometry["X"].getIntValue(), geometry["Y"].getIntValue(),
                                          geometry["WIDTH"].getIntValue(), geometry["HEIGHT"].getIntValue());

        if (place.isEmpty())
            return {};

        return place;
    }

    juce::Image takeScreenshot (const juce::File& file)
    {
        file.deleteFile();
        runTool ({ "import", "-window", "root", file.getFullPathName() });
        return juce::ImageFileFormat::loadFrom (file);
    }

    FooterButton readFooterButton (const juce::Image& screen, juce::Rectangle<int> window)
    {
        const auto footer = InterfaceUser::footerHeight, card = InterfaceUser::cardHeight;
        const juce::Point<int> probe (window.getRight() - footer + 5, window.getBottom() - footer + card - 5);

        if (! screen.isValid() || ! screen.getBounds().contains (probe))
            return FooterButton::none;

        const auto c = screen.getPixelAt (probe.x, probe.y);
        const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();

        if (r > g + 40 && r > b + 40)
            return FooterButton::cancel;

        if (g > r + 40 && b > r + 20)
            return FooterButton::run;

        return FooterButton::none;
    }

    juce::Point<int> footerButtonCentre (juce::Rectangle<int> window)
    {
        const auto footer = InterfaceUser::footerHeight;
        return juce::Rectangle<int> (window.getRight() - footer, window.getBottom() - footer,
                                     footer - 18, InterfaceUser::cardHeight).getCentre();
    }

    std::optional<juce::Rectangle<int>> waitForFooterButton (FooterButton wanted, const juce::File& scratch, int timeoutMs)
    {
        std::optional<juce::Rectangle<int>> shownIn;

        testing_support::runMessageLoopUntil ([&]
        {
            const auto window = findMainWindow();

            if (window.has_value() && readFooterButton (takeScreenshot (scratch.getChildFile ("screen.png")), *window) == wanted)
                shownIn = window;

            return shownIn.has_value();
        }, timeoutMs);

        return shownIn;
    }

    void letFooterButtonSettle()
    {
        testing_support::runMessageLoopFor (RunStateButton::settlingMs + 100);
    }

    bool sendToMainWindow (const juce::StringArray& xdotoolArguments)
    {
        const auto id = findMainWindowId();

        if (id.isEmpty())
            return false;

        runTool ({ "xdotool", "windowfocus", "--sync", id });

        juce::StringArray command { "xdotool" };
        command.addArray (xdotoolArguments);
        runTool (command);
        return true;
    }

    bool pressKeysUntil (const char* keys, const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            sendToMainWindow ({ "key", keys });

            if (testing_support::runMessageLoopUntil (done, 5000))
                return true;
        }

        return done();
    }

    //==============================================================================
    PrivateDisplay::PrivateDisplay()
    {
        const int first = 400 + (int) (::getpid() % 400);

        for (int number = first; number < first + 40 && name.isEmpty(); ++number)
        {
            server = std::make_unique<ChildProcess> (juce::StringArray { "/usr/bin/Xvfb", ":" + juce::String (number), "-displayfd", "1",
                                                                         "-nolisten", "tcp", "-screen", "0", "1280x1024x24" },
                                                     juce::StringPairArray(), true);

            // Xvfb writes the number, on a line of its own, once it takes
            // connections; a taken number ends it at once. Its warnings
            // come through the same pipe.
            juce::MemoryOutputStream output;

            for (int tries = 0; tries < 300 && name.isEmpty() && server->isRunning(); ++tries)
            {
                server->readSomeOutput (output, 100);

                for (const auto& line : juce::StringArray::fromLines (output.toString().upToLastOccurrenceOf ("\n", false, false)))
                    if (line.trim() == juce::String (number))
                        name = ":" + line.trim();
            }
        }
    }

    void PrivateDisplay::kill()
    {
        if (server == nullptr)
            return;

        server->sendSignal (SIGKILL);
        server->waitForExit (30000);
    }
}
