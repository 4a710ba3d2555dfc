/*
 * Drives the built program and the test's own windows from outside through xdotool, xwininfo and
 * ImageMagick's import, so that tests work with real X events and real pixels. startProgram hands
 * out the process id that stopProgram later ends and reaps, while findProgramWindow and
 * takeScreenshot both work in root window coordinates, so a position from one can be looked up in
 * the image of the other. The pointer helpers send a command, then wait in the message loop until
 * the MouseEventWatcher has counted its effect. A press goes through movePointerTo first, and
 * releaseAt lets go wherever the pointer then stands.
 */
#include "GuiTestSupport.h"

#include "app/DataFolder.h"
#include "platform/ArgumentVector.h"
#include "support/CommandRunner.h"
#include "support/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
    // JUCE installs its X error handlers only in a standalone application. A
    // bare Xvfb has no window manager, so atoms such as WM_STATE that JUCE
    // asks about do not exist, and without those handlers Xlib's default one
    // ends the process on the first such request. Marking the test binary as
    // an application (before main opens the display) installs them.
    const bool markedAsApplication = []
    {
        // The function is there to be non-null, which is what JUCE checks to tell a standalone
        // application; it creates nothing.
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        return true;
    }();

    // Polls instead of blocking, so the test's message loop keeps running meanwhile. With WNOHANG
    // waitpid gives 0 while the child runs and its pid once it has ended, which also reaps it.
    bool waitFor (pid_t pid, int& status, int timeoutMs)
    {
        return testing_support::runMessageLoopUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, timeoutMs);
    }
}

namespace gui_testing
{
    // Both settings are global to the process and the destructor clears them, so two of these must
    // not overlap: the first to go would take them from the other.
    ProgramStandIn::ProgramStandIn()
    {
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        setProgramFileForTesting (juce::File ("/opt/korvantix/korvantix.app"));
    }

    ProgramStandIn::~ProgramStandIn()
    {
        setProgramFileForTesting ({});
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    // A stereo 24-bit sine at 997 Hz with a peak of 0.1, or -20 dBFS; 48000 Hz for 5 seconds makes
    // 240000 samples in each channel. The writer completes the WAV header when it is destroyed, so
    // the file is ready to read only after the return.
    bool writeTone (const juce::File& file, int sampleRate, int seconds)
    {
        juce::AudioBuffer<float> buffer (2, sampleRate * seconds);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / sampleRate));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 24, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    int runProgram (const juce::StringArray& command, juce::String* output, int timeoutMs)
    {
        const auto result = testing_support::runCommand (command, timeoutMs);

        if (output != nullptr)
            *output = result.output;

        return result.exitCode;
    }

    pid_t startProgram (const juce::StringArray& command, const juce::StringPairArray& environment)
    {
        juce::StringArray variables;

        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const juce::String variable (*entry);

            // An inherited variable that the caller sets is left out here, since a second entry of
            // the same name would leave it open which one the program reads. With HOME given, the
            // test's own HOME is dropped and the caller's added below.
            if (! environment.containsKey (variable.upToFirstOccurrenceOf ("=", false, false)))
                variables.add (variable);
        }

        for (auto& key : environment.getAllKeys())
            variables.add (key + "=" + environment[key]);

        // Both vectors must live until posix_spawn returns. It searches no PATH, so the command's
        // first element has to be a path to the program.
        ArgumentVector argv (command), envp (variables);
        pid_t pid = 0;
        return posix_spawn (&pid, argv.get()[0], nullptr, nullptr, argv.get(), envp.get()) == 0 ? pid : -1;
    }

    bool stopProgram (pid_t pid, int timeoutMs)
    {
        // startProgram gives -1 on failure, and kill would take -1 as every process it may signal
        // and 0 as the test's own process group.
        if (pid <= 0)
            return false;

        int status = 0;
        kill (pid, SIGTERM);

        if (waitFor (pid, status, timeoutMs))
            return true;

        // SIGKILL cannot be caught or ignored, so the blocking wait below comes to an end and
        // leaves no zombie. The result is still false: the program did not end on SIGTERM.
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        return false;
    }

    juce::StringArray xdotool (std::initializer_list<juce::String> arguments)
    {
        juce::StringArray command ("xdotool");

        for (auto& argument : arguments)
            command.add (argument);

        return command;
    }

    std::optional<juce::Rectangle<int>> findProgramWindow()
    {
        juce::String ids;
        if (runProgram (xdotool ({ "search", "--onlyvisible", "--name", "^korvantix.app$" }), &ids) != 0)
            return {};

        // With several windows of that name, such as while the program asks a question, the first
        // id listed is taken. Without any line the index gives an empty string, which the next
        // check turns away.
        const auto id = juce::StringArray::fromLines (ids.trim())[0];
        juce::String geometry;

        if (id.isEmpty() || runProgram (xdotool ({ "getwindowgeometry", "--shell", id }), &geometry) != 0)
            return {};

        // The --shell form prints one NAME=value per line, so "WIDTH=800" becomes the value 800
        // under the key WIDTH.
        juce::StringPairArray values;
        for (auto& line : juce::StringArray::fromLines (geometry))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

        return juce::Rectangle<int> (values["X"].getIntValue(), values["Y"].getIntValue(),
                                     values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue());
    }

    std::optional<juce::Point<int>> findProgramWindowTopLeft()
    {
        if (auto window = findProgramWindow())
            return window->getPosition();

        return {};
    }

    juce::Image takeScreenshot (const juce::File& workFolder, const juce::String& name)
    {
        const auto file = workFolder.getChildFile (name);

        if (runProgram ({ "import", "-window", "root", file.getFullPathName() }) != 0)
            return {};

        // An extra copy to keep, as the work folder may be temporary; a failed copy does not fail
        // the screenshot.
        if (auto* dir = std::getenv ("KORVANTIX_SCREENSHOT_DIR"))
            file.copyFileTo (juce::File (dir).getChildFile (name));

        return juce::ImageFileFormat::loadFrom (file);
    }

    //==============================================================================
    bool waitUntilWindowIsReady (juce::Component& window, int timeoutMs)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            // Fetched anew on each poll, because a component has no peer until it is on the
            // desktop.
            auto* peer = window.getPeer();

            if (peer == nullptr)
                return false;

            const auto id = juce::String ((juce::pointer_sized_int) peer->getNativeHandle());
            juce::String info;

            return runProgram ({ "xwininfo", "-id", id }, &info) == 0
                    && info.contains ("Map State: IsViewable")
                    && peer->isFocused();
        }, timeoutMs);
    }

    // Listens to the target's nested children too, and the target must outlive the watcher, whose
    // destructor unregisters from it.
    MouseEventWatcher::MouseEventWatcher (juce::Component& targetToWatch)
        : target (targetToWatch)
    {
        target.addMouseListener (this, true);
    }

    MouseEventWatcher::~MouseEventWatcher()
    {
        target.removeMouseListener (this);
    }

    namespace
    {
        juce::String text (int value)      { return juce::String (value); }

        // Sends one xdotool command again and again until arrived() holds;
        // each try gets a few seconds, the whole a generous deadline.
        bool sendUntil (const juce::StringArray& command, const std::function<bool()>& arrived, int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            // With a timeout of 20000, tries start at about 0, 5, 10 and 15 seconds; the last may
            // run past the deadline. A command that itself fails ends the attempt at once.
            while (juce::Time::getMillisecondCounter() < end)
            {
                if (runProgram (command) != 0)
                    return false;

                if (testing_support::runMessageLoopUntil (arrived, 5000))
                    return true;
            }

            return arrived();
        }
    }

    bool movePointerTo (MouseEventWatcher& watcher, juce::Point<int> screenPoint, int timeoutMs)
    {
        // A pointer already there makes no motion event: it goes one pixel
        // aside first, so that the last event is always the one to wait for.
        return sendUntil (xdotool ({ "mousemove", text (screenPoint.x + 1), text (screenPoint.y + 1),
                                     "mousemove", text (screenPoint.x), text (screenPoint.y) }),
                          [&] { return watcher.hasSeenAnyEvent() && watcher.getLastPosition() == screenPoint; },
                          timeoutMs);
    }

    bool pressAt (MouseEventWatcher& watcher, juce::Point<int> screenPoint, int timeoutMs)
    {
        if (! movePointerTo (watcher, screenPoint, timeoutMs))
            return false;

        // Counted after the move and before the command, so that only a new press satisfies the
        // wait.
        const auto before = watcher.getNumPresses();
        return sendUntil (xdotool ({ "mousedown", "1" }), [&] { return watcher.getNumPresses() > before; }, timeoutMs);
    }

    // The optional effect counts as arrival as well, for a release that shows in its result but
    // not in the watcher's count.
    bool releaseAt (MouseEventWatcher& watcher, const std::function<bool()>& effect, int timeoutMs)
    {
        const auto before = watcher.getNumReleases();
        return sendUntil (xdotool ({ "mouseup", "1" }),
                          [&] { return watcher.getNumReleases() > before || (effect != nullptr && effect()); },
                          timeoutMs);
    }

    bool clickAt (MouseEventWatcher& watcher, juce::Point<int> screenPoint, const juce::StringArray& keysHeld, int timeoutMs)
    {
        if (! movePointerTo (watcher, screenPoint, timeoutMs))
            return false;

        // Keys and click go into one command, so the keys are down during the click and up again
        // after it: for "shift" it reads keydown shift, click 1, keyup shift.
        juce::StringArray command ("xdotool");

        for (auto& key : keysHeld)
            command.addArray ({ "keydown", key });

        command.addArray ({ "click", "1" });

        for (auto& key : keysHeld)
            command.addArray ({ "keyup", key });

        // Sent again only while the press has not arrived; a release follows a press that did.
        const auto pressesBefore = watcher.getNumPresses(), releasesBefore = watcher.getNumReleases();
        return sendUntil (command, [&] { return watcher.getNumPresses() > pressesBefore; }, timeoutMs)
                && testing_support::runMessageLoopUntil ([&] { return watcher.getNumReleases() > releasesBefore; }, timeoutMs);
    }
}
