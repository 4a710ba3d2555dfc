/*
 * Puts a Download on screen and binds the check's services to the running program. The download
 * works on the window's thread while runThread holds the caller in a modal loop. The cancel state
 * goes in through the stop check, and byte counts come back as a bar fraction and a status line.
 */
#include "app/UpdateCheckWindow.h"

#include "app/AppLogger.h"
#include "platform/DesktopFolder.h"

namespace UpdateCheckWindow
{
    namespace
    {
        class ProgressWindow final : public juce::ThreadWithProgressWindow
        {
        public:
            explicit ProgressWindow (UpdateCheck::Download& downloadToRun)
                : juce::ThreadWithProgressWindow ("korvantix.app", true, true, 10000, "Cancel"),
                  download (downloadToRun)
            {
                // A declared length of -1 leaves out the total, so the window opens with 0 KB.
                setStatusMessage (UpdateCheck::Download::describe (0, -1));
            }

            void run() override
            {
                // The Cancel button makes threadShouldExit true; the transfer
                // asks it every few milliseconds and stops within a second.
                download.run ([this] { return threadShouldExit(); },
                              [this] (juce::int64 received, juce::int64 declared)
                              {
                                  setProgress (UpdateCheck::Download::getFraction (received, declared));
                                  setStatusMessage (UpdateCheck::Download::describe (received, declared));
                              });
            }

        private:
            UpdateCheck::Download& download;
        };
    }

    void runDownloadWithProgress (UpdateCheck::Download& download)
    {
        ProgressWindow window (download);
        // The returned cancel flag is not needed, as the Download keeps its own outcome.
        window.runThread();
    }

    juce::File chooseSaveTarget (const juce::String& title, const juce::File& startFile, const juce::String& pattern)
    {
        juce::FileChooser chooser (title, startFile, pattern);

        if (! chooser.browseForFileToSave (true))
            return {};

        return chooser.getResult();
    }

    UpdateCheck::Services makeServices (AlertPrompt& alerts, DesktopOpener& opener,
                                        std::function<bool()> isJobRunning, bool offline)
    {
        // The initialisers follow the member order of Services, so a change there must be matched
        // here. Both references must outlive the result.
        return { alerts, opener, chooseSaveTarget, runDownloadWithProgress, std::move (isJobRunning),
                 [] { juce::JUCEApplicationBase::quit(); },
                 [] (const juce::String& line) { writeLogLine (line); },
                 [] { return DesktopFolder::find(); },
                 offline };
    }
}
