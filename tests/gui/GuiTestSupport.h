#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <sys/types.h>

// Helpers for the tests that run under Xvfb: outside programs (xdotool,
// ImageMagick's import, the built program) started with an argument list,
// never through a shell. Message thread (the test thread) only.
namespace gui_testing
{
    /** The framework accepts an application object only in a program that
        could create one: this test program stands in for the installed one
        while the object lives. */
    struct ProgramStandIn
    {
        ProgramStandIn();
        ~ProgramStandIn();
    };

    /** A 997 Hz tone in both channels of a 24-bit WAV file, at a tenth of full scale. */
    bool writeTone (const juce::File& file, int sampleRate = 44100, int seconds = 4);

    /** Runs a program and waits for it while the message loop turns; its exit code, or -1. */
    int runProgram (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 20000);

    /** Starts a program with extra environment variables; its process id, or -1. */
    pid_t startProgram (const juce::StringArray& command, const juce::StringPairArray& environment);

    /** Asks the process to end, waits up to timeoutMs, then kills it; true when it ended by itself. */
    bool stopProgram (pid_t pid, int timeoutMs = 5000);

    /** "xdotool" and the arguments, as a command. */
    juce::StringArray xdotool (std::initializer_list<juce::String> arguments);

    /** The program's main window ("korvantix.app") on the screen, from
        xdotool; nothing until it is mapped. */
    std::optional<juce::Rectangle<int>> findProgramWindow();
    std::optional<juce::Point<int>> findProgramWindowTopLeft();

    /** The whole screen, through ImageMagick; copied to $KORVANTIX_SCREENSHOT_DIR/name when that is set. */
    juce::Image takeScreenshot (const juce::File& workFolder, const juce::String& name);

    //==============================================================================
    /** The keys a component's key listeners are offered, as their texts
        ("ctrl + ."); it takes them (nobody else sees them) or passes them on. */
    struct KeyRecorder : public juce::KeyListener
    {
        enum class Keys { passedOn, taken };

        explicit KeyRecorder (Keys what) : handling (what) {}

        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            keys.add (key.getTextDescription());
            return handling == Keys::taken;
        }

        const Keys handling;
        juce::StringArray keys;
    };

    /** Waits until the X server shows the window (mapped and viewable) and it
        has the keyboard focus: before that, pointer events go to whatever lies
        below it, and a busy server can take seconds. */
    bool waitUntilWindowIsReady (juce::Component& window, int timeoutMs = 30000);

    /** The mouse events a component and everything inside it received, so
        that a test can wait until an X event has really arrived instead of
        for a fixed time. */
    class MouseEventWatcher : private juce::MouseListener
    {
    public:
        explicit MouseEventWatcher (juce::Component& target);
        ~MouseEventWatcher() override;

        int getNumPresses() const noexcept              { return presses; }
        int getNumReleases() const noexcept             { return releases; }

        /** Where the last event of any kind happened, in screen coordinates. */
        juce::Point<int> getLastPosition() const noexcept   { return lastPosition; }
        bool hasSeenAnyEvent() const noexcept           { return seenAny; }

        juce::Component& getTarget() const noexcept     { return target; }

    private:
        void note (const juce::MouseEvent& e)           { lastPosition = e.getScreenPosition(); seenAny = true; }

        void mouseEnter (const juce::MouseEvent& e) override    { note (e); }
        void mouseMove (const juce::MouseEvent& e) override     { note (e); }
        void mouseDrag (const juce::MouseEvent& e) override     { note (e); }
        void mouseDown (const juce::MouseEvent& e) override     { note (e); ++presses; }
        void mouseUp (const juce::MouseEvent& e) override       { note (e); ++releases; }

        juce::Component& target;
        juce::Point<int> lastPosition;
        bool seenAny = false;
        int presses = 0, releases = 0;
    };

    /** Moves the X pointer to a screen point over the watched component and
        waits until the component has seen it there; a move the server lost is
        sent again. True once it arrived. */
    bool movePointerTo (MouseEventWatcher& watcher, juce::Point<int> screenPoint, int timeoutMs = 30000);

    /** Moves there, then presses and releases the left button with the given
        keys held, and waits until the component has seen both the press and
        the release; a click that never arrived is sent again. True once it
        arrived. */
    bool clickAt (MouseEventWatcher& watcher, juce::Point<int> screenPoint,
                  const juce::StringArray& keysHeld = {}, int timeoutMs = 30000);

    /** Moves there and presses the left button, waiting until the component saw the press. */
    bool pressAt (MouseEventWatcher& watcher, juce::Point<int> screenPoint, int timeoutMs = 30000);

    /** Releases the left button and waits until the component saw it, or
        until effect() holds: a release that ends a drag and drop may rebuild
        the very row that would report it. */
    bool releaseAt (MouseEventWatcher& watcher, const std::function<bool()>& effect = {}, int timeoutMs = 30000);
}
