#include "script/NestingLimits.h"

int findNestingDepth (const char* utf8, std::size_t numBytes, int stopAbove)
{
    enum class State { code, quoted, lineComment, blockComment };

    auto state = State::code;
    char quote = 0;
    int depth = 0, deepest = 0;

    // Every byte that matters here is ASCII; bytes of multi-byte characters
    // are 0x80 and above and never taken for one.
    for (std::size_t i = 0; i < numBytes; ++i)
    {
        const auto c = utf8[i];
        const auto next = i + 1 < numBytes ? utf8[i + 1] : '\0';

        switch (state)
        {
            case State::code:
                if (c == '"' || c == '\'')
                {
                    state = State::quoted;
                    quote = c;
                }
                else if (c == '/' && next == '/')
                {
                    state = State::lineComment;
                    ++i;
                }
                else if (c == '/' && next == '*')
                {
                    state = State::blockComment;
                    ++i;
                }
                else if (c == '(' || c == '[' || c == '{')
                {
                    deepest = std::max (deepest, ++depth);

                    if (deepest > stopAbove)
                        return deepest;
                }
                else if ((c == ')' || c == ']' || c == '}') && depth > 0)
                {
                    --depth;
                }
                break;

            case State::quoted:
                if (c == '\\')
                    ++i;
                else if (c == quote)
                    state = State::code;
                break;

            case State::lineComment:
                if (c == '\n')
                    state = State::code;
                break;

            case State::blockComment:
                if (c == '*' && next == '/')
                {
                    state = State::code;
                    ++i;
                }
                break;
        }
    }

    return deepest;
}

bool isWithinNestingLimits (const juce::String& text, const NestingLimits& limits)
{
    const auto numBytes = text.getNumBytesAsUTF8();

    return numBytes <= limits.maximumBytes
        && findNestingDepth (text.toRawUTF8(), numBytes, limits.maximumDepth) <= limits.maximumDepth;
}

juce::var parseJsonWithinLimits (const juce::String& text, const NestingLimits& limits)
{
    if (! isWithinNestingLimits (text, limits))
        return {};

    return juce::JSON::fromString (text);
}
