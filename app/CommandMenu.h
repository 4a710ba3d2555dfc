#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Fills a popup menu with the application's commands, as items of the
    application's command manager. Message thread. */
void buildCommandMenu (juce::PopupMenu& menu);
