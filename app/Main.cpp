#include "app/KorvantixApplication.h"

// The program's entry: the framework creates the one application object,
// runs its start-up, the message loop and its shutdown.
START_JUCE_APPLICATION (KorvantixApplication)
