#pragma once

#include <juce_core/juce_core.h>

/** Compares two dotted version texts part by part as numbers: 1 when a is
    higher, -1 when lower, 0 when equal. Each part counts by the integer at its
    very end (0 when it does not end in a digit, negative after a '-'); with
    equal common parts the text with fewer parts is the lower one, so "1.0" is
    below "1.0.0". Digit runs too long for 32 bits saturate. Pure; any thread. */
int compareVersions (juce::String a, juce::String b);

/** The parts compareVersions compares, leftmost first. */
juce::Array<int> versionParts (const juce::String& version);
