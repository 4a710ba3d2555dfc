#pragma once

/** Makes SIGTERM, SIGINT and SIGHUP a polite quit request: instead of ending the
    process on the spot (losing the settings and the log's last lines), the
    signal is noted and the application's timer turns it into the same quit a
    closed window asks for.

    Threads: the handler only sets a lock-free flag; takeQuitRequest is for
    the message thread.
*/

/** Installs the handlers (once; later calls do nothing). */
void installQuitSignalHandlers();

/** True once for every quit signal received since the last call. */
bool takeQuitRequest() noexcept;

/** True while a quit signal waits to be taken, without taking it: for long
    work on the message thread that ends early when the program is to close.
    Any thread. */
bool isQuitRequestPending() noexcept;
