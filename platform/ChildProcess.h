#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

/** The bytes a tool wrote, collected over many reads. The storage grows
    geometrically, so a long output is moved a few times in all instead of
    once per read: an exact-size growth per read is quadratic, and an
    allocator that never grows a block in place (a sanitizer's) copies the
    whole output every time.

    Threads: owned and used by one thread.
*/
class OutputBuffer
{
public:
    void append (const void* data, size_t numBytes);

    /** Forgets the bytes and keeps the storage for the next ones. */
    void clear() noexcept                           { used = 0; }

    const char* getData() const noexcept            { return storage.get(); }
    size_t getSize() const noexcept                 { return used; }
    bool isEmpty() const noexcept                   { return used == 0; }
    std::string toString() const                    { return used == 0 ? std::string() : std::string (storage.get(), used); }

    /** How often the storage was replaced by a larger one, and how many bytes
        were moved then: what a long output costs beyond the reads. */
    int getNumGrowths() const noexcept              { return growths; }
    size_t getNumBytesMoved() const noexcept        { return bytesMoved; }

private:
    juce::HeapBlock<char> storage;
    size_t used = 0, allocated = 0, bytesMoved = 0;
    int growths = 0;
};

/** One outside program started with an argument vector exactly as given (no
    shell, no PATH search). Its standard output and standard error share one
    pipe, its standard input is a pipe, and it runs in a process group of its
    own with default signal handlers and an empty signal mask, so that stop()
    reaches every process it started. A confined program has its Landlock
    ruleset applied between fork and exec, so not one instruction of it runs
    unconfined; start returns once the program is executing (or could not be,
    or the caller stopped the start). Every program, confined or not, runs
    without the capabilities that reach past paths (Capabilities).

    The child is made with _Fork, which runs none of the handlers a library
    registered with pthread_atfork: in a program with many threads those take
    locks that another thread may hold. Between the fork and the exec the
    child makes only async-signal-safe calls.

    The program itself ignores SIGPIPE from the first start on: a tool that
    closed its input must not end the program when input is written to it.

    Threads: one thread owns an instance and makes every call; none of the
    calls block longer than the time-out it is given (stop: the grace period;
    start: until the program runs or Launch::shouldStop answers true). A
    child killed while it could not be reaped at once (its change into a hung
    folder) is reaped by a thread of its own.
*/
class ChildProcess
{
public:
    struct Launch
    {
        /** What the kernel executes: a path, or "/proc/self/fd/3" together with
            executableDescriptor to start exactly the file that was opened. */
        std::string executable;
        /** argv as the program receives it, argv[0] included. */
        std::vector<std::string> arguments;
        /** The child's working folder; empty keeps the caller's. */
        std::string workingFolder;
        /** An open descriptor the child gets as descriptor 3 (read-only, for
            "/proc/self/fd/3"); -1 for none. The caller keeps ownership. */
        int executableDescriptor = -1;
        /** A Landlock ruleset (Landlock::Ruleset) the child applies to itself
            before exec; -1 for none. The caller keeps ownership. A ruleset
            that cannot be applied fails the start. */
        int confinement = -1;
        /** Variables set for the program as "NAME=value", each in place of
            the program's own of that name; it inherits the rest. */
        std::vector<std::string> environment;
        /** Asked while the start waits for the child to run its program (the
            change into the working folder waits as long as that folder's
            file system does): once it answers true the child is killed and
            the start fails. None: the start waits for the child. */
        std::function<bool()> shouldStop;
    };

    ChildProcess() = default;

    /** Stops a program that still runs (SIGTERM, grace, SIGKILL, reap). */
    ~ChildProcess();

    /** False with an error text when the pipes or the start failed: the call
        that failed and its error ("chdir: No such file or directory"). */
    bool start (const Launch& launch, juce::String& error);

    /** Waits at most timeoutMs for output (or room for pending input), then
        appends every byte that is waiting to output and writes what the input
        pipe takes. Returns false once the output pipe has reached its end
        (every writer, grandchildren included, has closed it). */
    bool pump (OutputBuffer& output, int timeoutMs);

    /** Queues bytes for standard input; pump writes them without ever
        blocking. False once the input can no longer be written (the program
        closed it or has ended). */
    bool writeInput (const void* data, size_t numBytes);

    /** Whether the program (the group's leader) has ended; it is not reaped
        here, so its process group stays reserved until stop or reap. */
    bool hasExited();

    /** Sends SIGTERM to the whole group, gives the leader graceMs to end,
        then SIGKILL to the group (grandchildren that stayed go too) and reaps
        the leader. Does nothing when the program was never started or has
        already been reaped. */
    void stop (int graceMs = 2000);

    /** Reaps an ended program without signalling the group. */
    void reap();

    /** The exit code once reaped; -1 before, or when a signal ended it. */
    int getExitCode() const noexcept                { return exitCode; }
    /** The signal that ended the program once reaped, else 0. */
    int getTerminatingSignal() const noexcept       { return terminatingSignal; }

    pid_t getProcessId() const noexcept             { return pid; }

private:
    void closeDescriptors();
    void flushInput();
    void collect (int status);

    pid_t pid = -1;
    int outputRead = -1, inputWrite = -1;
    bool inputBroken = false;
    std::vector<char> pendingInput;
    int exitCode = -1, terminatingSignal = 0;

    JUCE_DECLARE_NON_COPYABLE (ChildProcess)
};
