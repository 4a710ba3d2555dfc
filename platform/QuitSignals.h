#pragma once

/** Makes SIGTERM, SIGINT and SIGHUP a polite quit request: instead of ending the
    process on the spot (losing the settings and the log's last lines), the
    signal is noted and the application's timer turns it into the same quit a
    closed window asks for. A SIGHUP that the program's starter set to be
    ignored (nohup) stays ignored: the session outlives its terminal.

    Threads: the handler only sets a lock-free flag; takeQuitRequest is for
    the message thread.
*/

/** Installs the handlers (once; later calls do nothing). */
void installQuitSignalHandlers();

/** Makes a write to a pipe or socket whose reader has gone (a tool that
    closed its input early, a closed standard output or error, a display
    server that went away) fail with an error instead of ending the process.
    First thing in main, before any thread exists; the argv layer gives the
    programs it starts the default back. */
void ignoreBrokenPipeSignals();

/** True once for every quit signal received since the last call. */
bool takeQuitRequest() noexcept;

/** True while a quit signal waits to be taken, without taking it: for long
    work on the message thread that ends early when the program is to close.
    Any thread. */
bool isQuitRequestPending() noexcept;
