#include "app/CommandMenu.h"

// Replaced by the menu bar's command table when it is built.
void buildCommandMenu (juce::PopupMenu&)
{
}
