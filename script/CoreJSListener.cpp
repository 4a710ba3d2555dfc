/*
 * Builds the script text of one call from a function name and its argument values, picking the
 * notation by each value's type.
 */
#include "script/CoreJSListener.h"

#include "script/JavascriptLiteral.h"

#include <charconv>

juce::String CoreJSListener::writeCall (const juce::String& name, const juce::Array<juce::var>& arguments)
{
    juce::String text = name + "(";

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments.getReference (i);

        if (i > 0)
            text << ",";

        if (argument.isString())
        {
            text << toJavascriptStringLiteral (argument.toString());
        }
        else if (argument.isDouble() || argument.isInt() || argument.isInt64())
        {
            char digits[64] = {};
            // Unlike stream output, to_chars ignores the locale, so the decimal separator stays a
            // dot. 1234567 becomes 1.23457e+06. One byte is held back for the terminator written
            // below.
            const auto written = std::to_chars (digits, digits + sizeof (digits) - 1, (double) argument,
                                                std::chars_format::general, 6);
            *written.ptr = 0;
            text << digits;
        }
        else
        {
            text << toJavascriptValueLiteral (argument);
        }
    }

    return text + ");";
}
