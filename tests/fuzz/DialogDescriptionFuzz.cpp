// Fuzzes the dialog description path: fuzzed JSON becomes a form the way the
// product reads JSON from outside (bounded in depth and size before JUCE's
// recursive parser sees it), the view wraps it as a message, builds it as a
// new dialog, applies it as an update and closes it. Nothing may crash, hang
// or trip a JUCE assertion.

#include "support/FuzzSupport.h"

#include "script/NestingLimits.h"
#include "ui/DialogComponent.h"

#include <cstddef>
#include <cstdint>

namespace
{
    struct Environment
    {
        juce::ScopedJuceInitialiser_GUI juce;
        DialogComponent view;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzing::initialise();
    static Environment environment;

    const auto form = parseJsonWithinLimits (fuzzing::toText (data, size), NestingLimits::json);

    // The first byte picks whether the message wrapper has a title and text.
    const bool wrapped = size > 0 && (data[0] & 1) != 0;
    environment.view.buildAndCloseForTesting (form, wrapped ? "Title" : "", wrapped ? "Message \"text\"" : "");
    return 0;
}
