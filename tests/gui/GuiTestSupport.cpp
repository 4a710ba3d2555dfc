#include "GuiTestSupport.h"

#include "support/CommandRunner.h"
#include "support/TestEnvironment.h"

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
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        return true;
    }();

    struct Argv
    {
        explicit Argv (const juce::StringArray& parts)
        {
            for (auto& part : parts)
                texts.push_back (part.toStdString());

            for (auto& text : texts)
                pointers.push_back (text.data());

            pointers.push_back (nullptr);
        }

        char** get()    { return pointers.data(); }

        std::vector<std::string> texts;
        std::vector<char*> pointers;
    };

    bool waitFor (pid_t pid, int& status, int timeoutMs)
    {
        return testing_support::runMessageLoopUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, timeoutMs);
    }
}

namespace gui_testing
{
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

            if (! environment.containsKey (variable.upToFirstOccurrenceOf ("=", false, false)))
                variables.add (variable);
        }

        for (auto& key : environment.getAllKeys())
            variables.add (key + "=" + environment[key]);

        Argv argv (command), envp (variables);
        pid_t pid = 0;
        return posix_spawn (&pid, argv.get()[0], nullptr, nullptr, argv.get(), envp.get()) == 0 ? pid : -1;
    }

    bool stopProgram (pid_t pid, int timeoutMs)
    {
        if (pid <= 0)
            return false;

        int status = 0;
        kill (pid, SIGTERM);

        if (waitFor (pid, status, timeoutMs))
            return true;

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

    juce::Image takeScreenshot (const juce::File& workFolder, const juce::String& name)
    {
        const auto file = workFolder.getChildFile (name);

        if (runProgram ({ "import", "-window", "root", file.getFullPathName() }) != 0)
            return {};

        if (auto* dir = std::getenv ("KORVANTIX_SCREENSHOT_DIR"))
            file.copyFileTo (juce::File (dir).getChildFile (name));

        return juce::ImageFileFormat::loadFrom (file);
    }
}
