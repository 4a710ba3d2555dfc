#pragma once

#include <gtest/gtest.h>

#include "app/AppListener.h"
#include "platform/InputClock.h"
#include "support/JucePrinters.h"
#include "ui/TNLookAndFeel.h"

namespace juce
{
    template <typename T>
    void PrintTo (const Rectangle<T>& r, std::ostream* os)     { *os << r.toString().toStdString(); }
}

namespace ui_testing
{
    /** The display server's clock as a test sets it: the time now, and the
        time of the press being handled (nothing: no input is). */
    struct FakeInputClock : InputClock
    {
        std::optional<std::uint32_t> serverNow() override          { return now; }
        std::optional<std::uint32_t> pressBeingHandled() override  { return press; }

        std::optional<std::uint32_t> now, press;
    };

    /** The application's part that the hosts of the views share: the lines
        handed to addLogLine, recorded from any thread. */
    class LogRecordingHost : public AppListener
    {
    public:
        void addLogLine (const juce::String& text) override
        {
            const juce::ScopedLock lock (mutex);
            lines.add (text);
        }

        juce::StringArray logLines() const
        {
            const juce::ScopedLock lock (mutex);
            return lines;
        }

    protected:
        /** Guards the lines, and what a host records of its own. */
        juce::CriticalSection mutex;

    private:
        juce::StringArray lines;
    };

    /** Installs a TNLookAndFeel with the default palette as the desktop's
        default for the object's lifetime, as the main window does. */
    class ScopedTNLookAndFeel
    {
    public:
        ScopedTNLookAndFeel()
        {
            lookAndFeel.applyPalette();
            juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
        }

        ~ScopedTNLookAndFeel()
        {
            juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        }

        TNLookAndFeel lookAndFeel;
    };

    /** The first child (depth first) with that component name. */
    inline juce::Component* findChild (juce::Component& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getName() == name)
                return child;

            if (auto* found = findChild (*child, name))
                return found;
        }

        return nullptr;
    }

    inline juce::MouseEvent makeMouseEvent (juce::Component& target, juce::ModifierKeys mods, juce::Point<float> position = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &target, &target, now, position, now, 1, false);
    }

    /** The ARGB pixel of an image as a colour. */
    inline juce::Colour pixel (const juce::Image& image, int x, int y)  { return image.getPixelAt (x, y); }

    /** How many pixels of the area are within a small distance of the colour (alpha included). */
    inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);

                if (std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                     && std::abs (c.getBlue() - colour.getBlue()) <= tolerance && std::abs (c.getAlpha() - colour.getAlpha()) <= tolerance)
                    ++count;
            }

        return count;
    }
}
