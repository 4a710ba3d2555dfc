#include "script/natives/StringNatives.h"

#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <iomanip>
#include <limits>
#include <string>
#include <string_view>
#include <sstream>

namespace StringNatives
{
    using namespace native;

    namespace
    {
        // The six ASCII white-space characters, whatever the locale says.
        bool isWhiteSpace (juce::juce_wchar c) noexcept
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        }

        int firstNonWhiteSpace (const juce::String& text)
        {
            int index = 0;

            for (auto p = text.getCharPointer(); ! p.isEmpty() && isWhiteSpace (*p); ++p)
                ++index;

            return index;
        }

        // One pass from the start: indexing a UTF-8 text walks it from its
        // start, so stepping back from the end by index would take time
        // quadratic in the length of the white space there.
        int endOfNonWhiteSpace (const juce::String& text)
        {
            int index = 0, end = 0;

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++index)
                if (! isWhiteSpace (p.getAndAdvance()))
                    end = index + 1;

            return end;
        }

        bool isQuote (juce::juce_wchar c) noexcept    { return c == '"' || c == '\''; }

        juce::String padded (const NativeArguments& args, bool atStart)
        {
            const auto text = argText (args, 0);
            const auto pad = argText (args, 1);
            const auto length = juce::jmin (argInt (args, 2), maximumPaddedLength);

            if (pad.isEmpty() || text.length() >= length)
                return text;

            return atStart ? text.paddedLeft (pad[0], length) : text.paddedRight (pad[0], length);
        }
    }

    juce::var toUpperCase (CoreJS_Api&, const NativeArguments& args)     { return argText (args, 0).toUpperCase(); }
    juce::var toLowerCase (CoreJS_Api&, const NativeArguments& args)     { return argText (args, 0).toLowerCase(); }

    juce::var addEscapeChars (CoreJS_Api&, const NativeArguments& args)
    {
        return juce::CppTokeniserFunctions::addEscapeChars (argText (args, 0));
    }

    juce::var toFixed (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        auto p = text.getCharPointer();

        // The single-precision step belongs to the result: 0.1 shows as 0.1000000015.
        const auto value = (double) (float) juce::CharacterFunctions::readDoubleValue (p);
        // libstdc++ builds the output on the stack, so the count is held to
        // what JavaScript allows before it sizes anything.
        const auto decimals = juce::jmin (argInt (args, 1), maximumDecimals);

        std::ostringstream out;
        out.imbue (std::locale::classic());

        if (decimals > 0)
            out << std::fixed << std::setprecision (decimals);

        out << value;
        return juce::String (out.str());
    }

    juce::var replaceInString (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        const auto search = argText (args, 1);

        // juce::String::replace would never end on an empty search text.
        if (search.isEmpty())
            return text;

        // In one pass over the UTF-8 bytes (a whole character sequence only
        // matches at a character's start): juce::String::replace copies the
        // whole text for every match. A long run looks at the abort flag now
        // and then, and an aborted one leaves the text as it was.
        const std::string_view source (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const std::string_view needle (search.toRawUTF8(), search.getNumBytesAsUTF8());
        const auto with = argText (args, 2);
        const std::string_view replacement (with.toRawUTF8(), with.getNumBytesAsUTF8());

        std::string result;
        result.reserve (source.size());
        size_t from = 0;

        for (size_t matches = 1;; ++matches)
        {
            const auto at = source.find (needle, from);

            if (at == std::string_view::npos)
                break;

            result.append (source.substr (from, at - from)).append (replacement);
            from = at + needle.size();

            if ((matches % 65536 == 0 && api.isAborted()) || result.size() > (size_t) std::numeric_limits<int>::max() / 2)
                return text;
        }

        result.append (source.substr (from));
        return juce::String::fromUTF8 (result.data(), (int) result.size());
    }

    juce::var findSubString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0), from = argText (args, 1), to = argText (args, 2);
        const auto start = text.indexOf (from);

        if (start < 0)
            return juce::String();

        const auto part = text.substring (start + from.length());

        if (to.isEmpty())
            return part;

        const auto end = part.indexOf (to);
        return end < 0 ? part : part.substring (0, end);
    }

    juce::var findSubStringBTF (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0), to = argText (args, 1), from = argText (args, 2);
        juce::String part;

        if (to.isNotEmpty())
        {
            const auto end = text.indexOf (to);
            part = end < 0 ? text : text.substring (0, end);
        }

        if (from.isEmpty())
            return part;

        const auto start = part.lastIndexOf (from);
        return start < 0 ? part : part.substring (start + from.length());
    }

    juce::var containsString (CoreJS_Api&, const NativeArguments& args)  { return argText (args, 0).contains (argText (args, 1)); }

    juce::var trimString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        const auto start = firstNonWhiteSpace (text);
        return start >= text.length() ? juce::String() : text.substring (start, endOfNonWhiteSpace (text));
    }

    juce::var trimStartString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        return text.substring (firstNonWhiteSpace (text));
    }

    juce::var trimEndString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        return text.substring (0, endOfNonWhiteSpace (text));
    }

    juce::var unquotedString (CoreJS_Api&, const NativeArguments& args)
    {
        auto text = argText (args, 0);

        if (! isQuote (text[0]))
            return text;

        text = text.substring (1);
        return isQuote (text.getLastCharacter()) ? text.dropLastCharacters (1) : text;
    }

    juce::var quotedString (CoreJS_Api&, const NativeArguments& args)    { return argText (args, 0).quoted ('"'); }

    juce::var isQuotedString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        return isQuote (text[firstNonWhiteSpace (text)]);
    }

    juce::var hashCodeOfString (CoreJS_Api&, const NativeArguments& args)
    {
        return (juce::int64) argText (args, 0).hashCode64();
    }

    juce::var equalsIgnoreCaseString (CoreJS_Api&, const NativeArguments& args)
    {
        return argText (args, 0).equalsIgnoreCase (argText (args, 1));
    }

    juce::var compareIgnoreCaseString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto difference = argText (args, 0).compareIgnoreCase (argText (args, 1));
        return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
    }

    juce::var endsWithString (CoreJS_Api&, const NativeArguments& args)  { return argText (args, 0).endsWith (argText (args, 1)); }

    juce::var endsWithIgnoreCaseString (CoreJS_Api&, const NativeArguments& args)
    {
        return argText (args, 0).endsWithIgnoreCase (argText (args, 1));
    }

    juce::var stringContainsNonWhitespaceChars (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        return firstNonWhiteSpace (text) < text.length();
    }

    juce::var subString (CoreJS_Api&, const NativeArguments& args)
    {
        return argText (args, 0).substring (argInt (args, 1), argInt (args, 2));
    }

    juce::var dropLastCharsString (CoreJS_Api&, const NativeArguments& args)
    {
        // Negative counts drop nothing; JUCE would subtract the count from the
        // length, which overflows for the lowest int.
        return argText (args, 0).dropLastCharacters (juce::jmax (0, argInt (args, 1)));
    }

    juce::var getLastCharFromString (CoreJS_Api&, const NativeArguments& args)
    {
        return argText (args, 0).getLastCharacters (argInt (args, 1));
    }

    juce::var paddedLeftString (CoreJS_Api&, const NativeArguments& args)   { return padded (args, true); }
    juce::var paddedRightString (CoreJS_Api&, const NativeArguments& args)  { return padded (args, false); }

    juce::var toHexString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        const auto bytes = (int) text.getNumBytesAsUTF8();
        return bytes > 0 ? juce::String::toHexString (text.toRawUTF8(), bytes, juce::jmax (0, argInt (args, 1)))
                         : juce::String();
    }

    juce::var getStringTokens (CoreJS_Api&, const NativeArguments& args)
    {
        auto separators = argText (args, 1);
        auto quotes = argText (args, 2);

        if (separators.isEmpty() || separators == "undefined")
            separators = ",";

        if (quotes == "undefined")
            quotes = {};

        juce::StringArray tokens;
        tokens.addTokens (argText (args, 0), separators, quotes);
        return tokens;
    }
}
