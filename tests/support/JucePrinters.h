/*
 * Lets GoogleTest print JUCE values as text: it finds PrintTo by argument-dependent lookup, so the
 * overloads have to stand in the namespace of their types.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <ostream>

// Readable GoogleTest output for JUCE values.
namespace juce
{
    inline void PrintTo (const String& text, std::ostream* os)       { *os << '"' << text.toStdString() << '"'; }
    inline void PrintTo (const StringArray& texts, std::ostream* os)
    {
        *os << "{ ";
        // The texts a and b print as { "a" "b" }, an empty array as { }.
        for (auto& text : texts)
            *os << '"' << text.toStdString() << "\" ";
        *os << '}';
    }
    inline void PrintTo (const var& value, std::ostream* os)          { *os << JSON::toString (value, true).toStdString(); }
    inline void PrintTo (const Colour& colour, std::ostream* os)      { *os << colour.toDisplayString (true).toStdString(); }
    inline void PrintTo (const File& file, std::ostream* os)          { *os << file.getFullPathName().toStdString(); }
}
