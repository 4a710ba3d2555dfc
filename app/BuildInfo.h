#pragma once

#include <juce_core/juce_core.h>

/** The build's date and time as the compiler stamped it, e.g. "Apr 29 2024 16:42:59". */
juce::String getBuildDateText();

/** The same moment as a local time value. */
juce::Time getBuildTime();
