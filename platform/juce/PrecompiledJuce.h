#pragma once
// The JUCE modules the program's code reads, parsed once per target instead of
// once per file, where they took most of each file's compile. Marked as a
// system header, as the installed modules are everywhere else.
#pragma GCC system_header

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_gui_extra/juce_gui_extra.h>
