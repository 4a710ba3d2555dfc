#pragma once

/** When the connection to the display server breaks (a logout, a remote
    session dropping, the server killed), libX11 calls its IO-error handler
    and, should that return, ends the process with exit(): static objects are
    destroyed under a recipe run that is still working, and its temporary
    files stay. The handler installed here calls the program's own ending
    instead, which must not return (it ends the process with _exit) and must
    make no X call: every one would fail again.

    Threads: the handler runs on the thread whose X call found the connection
    gone, which is the message thread for the program's own calls. A second
    thread that finds it gone while the first one ends the program waits for
    that end.
*/

using DisplayLossEnding = void (*)();

/** Installs the handler in the libX11 that the program has loaded (JUCE's
    window system loads it with the first juce::Desktop and installs its own
    handler, which returns and is replaced here). False when no libX11 is
    loaded. Message thread, once the window system is up and before the
    first window is built. */
bool installDisplayLossHandler (DisplayLossEnding ending) noexcept;

/** Whether the window system reached a display at all. It tries once, with
    the first juce::Desktop; a display that was gone by then (or never
    there) leaves no screen to put a window on, and JUCE would crash placing
    one. Message thread. */
bool isDisplayReachable();

/** From now on a lost connection ends the process at once (_exit), without
    the ending: for the program's own teardown, after which the ending would
    reach objects that are gone. Any thread. */
void forgetDisplayLossEnding() noexcept;
