#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing_support
{
    /** A folder whose file system stops answering, as a network share that
        hangs: a FUSE mount served by a thread of the test that answers every
        request of the test's own process (the folder holds one link, to a
        file elsewhere) and never answers one of any other process, which then
        waits in the kernel, beyond the reach of any signal, until the mount
        goes. The mount is made in a mount namespace of the test thread's own,
        which the threads it starts share and no other process sees, so that
        a test that dies leaves none behind.

        Threads: made, asked and ended on the test thread; its server thread
        only reads and answers requests. Tests run as root, which mount needs. */
    class HangingFolder
    {
    public:
        /** Mounts at the folder (made when missing); its entry linkName is a
            link to linkTarget. */
        HangingFolder (const juce::File& folder, const juce::String& linkName, const juce::String& linkTarget);

        /** Ends the mount (release) and goes back to the earlier namespace. */
        ~HangingFolder();

        /** Empty when the folder is mounted, else why not (no /dev/fuse, no
            right to mount): the caller skips. */
        juce::String getProblem() const                 { return problem; }

        juce::File getFolder() const                    { return folder; }

        /** Waits until a request of another process has come and been left
            unanswered; false when none came in time. */
        bool waitForHungRequest (int timeoutMs);

        /** The process whose request was left unanswered; 0 before one came. */
        pid_t getHungProcess() const                    { return hungProcess.load(); }

        /** Aborts the mount: every request left waiting fails, and every
            later one does too. Idempotent. */
        void release();

    private:
        void serve();
        void answer (const void* request, int error, const void* body = nullptr, size_t bodySize = 0);

        const juce::File folder;
        const std::string linkName, linkTarget;
        juce::String problem;
        int device = -1, earlierNamespace = -1;
        bool mounted = false;
        std::thread server;

        std::mutex lock;
        std::condition_variable hung;
        std::atomic<pid_t> hungProcess { 0 };

        JUCE_DECLARE_NON_COPYABLE (HangingFolder)
    };
}
