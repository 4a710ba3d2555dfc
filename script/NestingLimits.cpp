#include "script/NestingLimits.h"

#include <unordered_set>
#include <vector>

namespace
{
    /** Hands every byte of the text that stands outside quoted texts and
        comments, as JUCE's JSON parser and script tokenizer see them, to
        onCode, the quote that opens a quoted text included; stops as soon as
        onCode answers true. Quoted texts are '...' or "...", a backslash
        escaping the next byte; comments are // to the line's end and block
        comments. Every byte that matters here is ASCII; bytes of multi-byte
        characters are 0x80 and above and never taken for one. */
    template <typename OnCode>
    void walkCode (const char* utf8, std::size_t numBytes, OnCode&& onCode)
    {
        enum class State { code, quoted, lineComment, blockComment };

        auto state = State::code;
        char quote = 0;

        for (std::size_t i = 0; i < numBytes; ++i)
        {
            const auto c = utf8[i];
            const auto next = i + 1 < numBytes ? utf8[i + 1] : '\0';

            switch (state)
            {
                case State::code:
                    if (c == '/' && (next == '/' || next == '*'))
                    {
                        state = next == '/' ? State::lineComment : State::blockComment;
                        ++i;
                        break;
                    }

                    if (c == '"' || c == '\'')
                    {
                        state = State::quoted;
                        quote = c;
                    }

                    if (onCode (c))
                        return;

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
    }

    bool isOpening (char c) noexcept    { return c == '(' || c == '[' || c == '{'; }
    bool isClosing (char c) noexcept    { return c == ')' || c == ']' || c == '}'; }
}

int findNestingDepth (const char* utf8, std::size_t numBytes, int stopAbove)
{
    int depth = 0, deepest = 0;

    walkCode (utf8, numBytes, [&] (char c)
    {
        if (isOpening (c))
            deepest = std::max (deepest, ++depth);
        else if (isClosing (c) && depth > 0)
            --depth;

        return deepest > stopAbove;
    });

    return deepest;
}

int findLongestArray (const char* utf8, std::size_t numBytes, int maximumDepth, int stopAbove)
{
    struct Open
    {
        bool isArray;
        int commas = 0;
        bool elementStarted = false;
    };

    std::vector<Open> open;
    int depth = 0, longest = 0;

    // An element counts when its first byte comes: a comma before "]" adds none.
    auto startElement = [&]
    {
        if (depth == 0 || depth > maximumDepth)
            return;

        auto& inner = open.back();

        if (inner.isArray && ! inner.elementStarted)
        {
            inner.elementStarted = true;
            longest = std::max (longest, inner.commas + 1);
        }
    };

    walkCode (utf8, numBytes, [&] (char c)
    {
        if (c == '[' || c == '{')
        {
            startElement();

            if (++depth <= maximumDepth)
                open.push_back ({ c == '[' });
        }
        else if (c == ']' || c == '}')
        {
            if (depth > 0 && depth-- <= maximumDepth)
                open.pop_back();
        }
        else if (c == ',')
        {
            if (depth > 0 && depth <= maximumDepth && open.back().isArray)
            {
                ++open.back().commas;
                open.back().elementStarted = false;
            }
        }
        else if (! (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
        {
            startElement();
        }

        return longest > stopAbove;
    });

    return longest;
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

namespace
{
    /** What JSON's writer puts out for a text's characters and quotes. */
    std::size_t writtenLength (const juce::String& text)
    {
        std::size_t length = 2;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (c == '"' || c == '\\' || c == '\a' || c == '\b' || c == '\f' || c == '\t' || c == '\r' || c == '\n')
                length += 2;
            else if (c >= 32 && c < 127)
                length += 1;
            else
                length += c > 0xffff ? 12 : 6;    // one or two six-character escapes
        }

        return length;
    }

    std::size_t writtenScalarLength (const juce::var& value)
    {
        if (value.isString())
            return writtenLength (value.toString());

        if (value.isDouble())
            return 24;

        return (std::size_t) value.toString().length();
    }

    /** An open object or array on the way down: its content and how far through it the walk is. */
    struct OpenContainer
    {
        const void* identity;
        juce::DynamicObject* object;
        const juce::Array<juce::var>* array;
        int next = 0;

        int size() const noexcept       { return object != nullptr ? object->getProperties().size() : array->size(); }

        const juce::var& valueAt (int index) const
        {
            return object != nullptr ? *object->getProperties().getVarPointerAt (index) : array->getReference (index);
        }
    };
}

juce::String findWritingProblem (const juce::var& value, const NestingLimits& limits)
{
    std::vector<OpenContainer> open;
    std::unordered_set<const void*> onPath;
    std::size_t bytes = 0;

    // Counts one value (its text, or the brackets of a container, which is
    // then opened); the problem, when there is one.
    auto visit = [&] (const juce::var& v, std::size_t nameLength) -> juce::String
    {
        // An element is indented by two blanks per level and ends its line.
        bytes += nameLength + 2 * open.size() + 4;

        const auto* array = v.getArray();
        auto* object = array == nullptr && v.isObject() ? v.getDynamicObject() : nullptr;

        if (array == nullptr && object == nullptr)
        {
            bytes += writtenScalarLength (v);
            return {};
        }

        const void* identity = array != nullptr ? static_cast<const void*> (array) : static_cast<const void*> (object);

        if (onPath.count (identity) > 0)
            return "the value contains itself";

        if ((int) open.size() >= limits.maximumDepth)
            return "the value is nested deeper than " + juce::String (limits.maximumDepth) + " levels";

        onPath.insert (identity);
        open.push_back ({ identity, object, array, 0 });
        bytes += 2 * open.size() + 2;
        return {};
    };

    auto problem = visit (value, 0);

    while (problem.isEmpty() && ! open.empty())
    {
        if (bytes > limits.maximumBytes)
            return "the value's text would be larger than " + juce::File::descriptionOfSizeInBytes ((juce::int64) limits.maximumBytes);

        auto& top = open.back();

        if (top.next >= top.size())
        {
            onPath.erase (top.identity);
            open.pop_back();
            continue;
        }

        const auto index = top.next++;
        const auto nameLength = top.object != nullptr ? writtenLength (top.object->getProperties().getName (index).toString()) + 2 : 0;

        // A copy: visiting may grow the stack, which moves its elements.
        const auto element = top.valueAt (index);
        problem = visit (element, nameLength);
    }

    if (problem.isEmpty() && bytes > limits.maximumBytes)
        return "the value's text would be larger than " + juce::File::descriptionOfSizeInBytes ((juce::int64) limits.maximumBytes);

    return problem;
}

bool writeJsonWithinLimits (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces,
                            const NestingLimits& limits, juce::String& text, juce::String& problem)
{
    problem = findWritingProblem (value, limits);

    if (problem.isNotEmpty())
        return false;

    text = juce::JSON::toString (value, allOnOneLine, maximumDecimalPlaces);
    return true;
}
