#include "script/JavascriptLiteral.h"
#include "script/NestingLimits.h"

juce::String toJavascriptStringLiteral (const juce::String& text)
{
    // Characters from U+0080 on are written as they are: the interpreter reads
    // a "\u" escape as one UTF-16 unit, so an escaped surrogate pair would come
    // back as two broken characters. Built in one buffer, since appending to
    // a juce::String measures the whole text at every character (tool output
    // and file contents come through here).
    juce::MemoryOutputStream result (text.getNumBytesAsUTF8() + 18);
    result << '"';

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '\\': result << "\\\\"; break;
            case '"':  result << "\\\""; break;
            case '\n': result << "\\n"; break;
            case '\r': result << "\\r"; break;
            case '\t': result << "\\t"; break;
            case '\b': result << "\\b"; break;
            case '\f': result << "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7f || c == 0x2028 || c == 0x2029)
                    result << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    result.appendUTF8Char (c);
                break;
        }
    }

    result << '"';
    return result.toUTF8();
}

namespace
{
    juce::String writeValueLiteral (const juce::var& value)
    {
        if (value.isString())
            return toJavascriptStringLiteral (value.toString());

        if (const auto* array = value.getArray())
        {
            juce::StringArray elements;

            for (const auto& element : *array)
                elements.add (writeValueLiteral (element));

            return "[" + elements.joinIntoString (", ") + "]";
        }

        if (auto* object = value.getDynamicObject())
        {
            juce::StringArray properties;

            for (const auto& property : object->getProperties())
                if (! property.value.isMethod())
                    properties.add (toJavascriptStringLiteral (property.name.toString()) + ": "
                                    + writeValueLiteral (property.value));

            return "{" + properties.joinIntoString (", ") + "}";
        }

        if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
            return juce::JSON::toString (value);   // a number that is not finite gives null

        return "null";
    }
}

juce::String toJavascriptValueLiteral (const juce::var& value)
{
    // The writer recurses once per level: a value that holds itself, or is
    // nested too deeply or too large, is never walked.
    if (findWritingProblem (value, NestingLimits::writtenValue).isNotEmpty())
        return "null";

    return writeValueLiteral (value);
}
