#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Fills a popup menu with the application's commands, as items of the
    application's command manager: the item commands, a "Recipe options"
    sub-menu, then "Preferences". A chosen item runs through the command
    manager. Does nothing while no application runs. Message thread. */
void buildCommandMenu (juce::PopupMenu& menu);

/** The same with an explicit command manager. */
void buildCommandMenu (juce::PopupMenu& menu, juce::ApplicationCommandManager& commandManager);

/** The running application's command manager, or nullptr. The application
    registers it for its lifetime. Message thread. */
juce::ApplicationCommandManager* getCommandManager();
void setApplicationCommandManager (juce::ApplicationCommandManager* commandManager);
