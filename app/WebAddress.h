#pragma once

#include <juce_core/juce_core.h>

/** Checks for address texts that come from outside (a recipe, a catalogue, a
    drop) before anything hands them to juce::URL or to the browser. juce::URL
    decodes %-escapes while it parses and asserts on escapes that decode to no
    valid UTF-8, so these read the text by hand. Pure; any thread. */
namespace WebAddress
{
    /** http or https with a host and without user information, control
        characters, blanks or backslashes: an address the browser may be sent
        to. Escapes are not decoded. */
    bool isBrowsable (const juce::String& address);

    /** A "mailto:" address with something after the colon and no control
        characters or blanks. */
    bool isMailAddress (const juce::String& address);

    /** Every %-escape in the parts juce::URL decodes (its parameters and
        anchor, from the first "?" or "#"), decoded as it does (bytes of the
        UTF-8 text, two hex digits each), gives valid UTF-8 and no zero byte. */
    bool hasDecodableEscapes (const juce::String& address);

    /** A browsable address that juce::URL can parse without complaint: what
        a script's address must be before it is fetched or opened. */
    bool isFetchable (const juce::String& address);
}
