/*
 * Reads text and numbers from a script's arguments, reshapes or inspects the text and hands the
 * result back as a var. Apart from the run's stop flag the functions share no state, so their
 * order of calls does not matter. Searching and replacing go over UTF-8 bytes through TextSearch,
 * where a stopped search reads as "not found"; trimming and the white-space tests count characters
 * with two one-pass helpers. Where a result can grow to a multiple of its input, a capped length,
 * a size check or a limited container bounds it.
 */
#include "script/natives/StringNatives.h"

#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"
#include "script/natives/TextSearch.h"

#include <KorvantixJuceFixes.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <iomanip>
#include <string>
#include <string_view>
#include <unordered_set>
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

        // Gives the number of leading white-space characters. For an empty or wholly white text
        // that equals text.length(), which the callers rely on to recognise such a text.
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
            // end is one past the last character that is not white: 3 for " ab ", and still 0 when
            // nothing but white space was seen.
            int index = 0, end = 0;

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++index)
                if (! isWhiteSpace (p.getAndAdvance()))
                    end = index + 1;

            return end;
        }

        using korvantix::juce_fixes::LimitedArray;
        using korvantix::juce_fixes::LimitedText;

        // The view borrows the text's own bytes, without the closing null. The juce::String must
        // stay alive and unchanged while the view is used, so callers keep it in a named local.
        std::string_view bytesOf (const juce::String& text)
        {
            return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
        }

        // Copies the bytes, so the result outlives the view. A default view with a null pointer
        // and size 0 gives an empty text.
        juce::String textOf (std::string_view bytes)
        {
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        }

        bool isQuote (juce::juce_wchar c) noexcept    { return c == '"' || c == '\''; }

        juce::String padded (const NativeArguments& args, bool atStart)
        {
            const auto text = argText (args, 0);
            const auto pad = argText (args, 1);
            // This is the length of the whole result, not the number of characters added: "7"
            // padded at the start with "0" to 3 gives "007".
            const auto length = juce::jmin (argInt (args, 2), maximumPaddedLength);

            // Without a pad character there is nothing to repeat. A text already long enough comes
            // back uncut, which also covers zero and negative lengths.
            if (pad.isEmpty() || text.length() >= length)
                return text;

            return atStart ? text.paddedLeft (pad[0], length) : text.paddedRight (pad[0], length);
        }
    }

    juce::var toUpperCase (CoreJS_Api&, const NativeArguments& args)     { return argText (args, 0).toUpperCase(); }
    juce::var toLowerCase (CoreJS_Api&, const NativeArguments& args)     { return argText (args, 0).toLowerCase(); }

    juce::var addEscapeChars (CoreJS_Api&, const NativeArguments& args)
    {
        // CppTokeniserFunctions::addEscapeChars, written into a text that
        // keeps the limit: a byte can take four, past where lengths wrap.
        LimitedText escaped;
        // The first -1 reads up to the closing null and the second sets no line length. Single
        // quotes are escaped too, and string breaks are allowed: a hex digit right after a hex
        // escape is set apart by "" so that it is not read as part of the escape.
        juce::CppTokeniserFunctions::writeEscapeChars (escaped, argText (args, 0).toRawUTF8(), -1, -1, false, true, true);
        return escaped.toString();
    }

    juce::var toFixed (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        // readDoubleValue advances the pointer it is given, hence the local. It stops at the first
        // character that cannot belong to a number, so "12px" reads as 12.
        auto p = text.getCharPointer();

        // The single-precision step belongs to the result: 0.1 shows as 0.1000000015.
        const auto value = (double) (float) juce::CharacterFunctions::readDoubleValue (p);
        // libstdc++ builds the output on the stack, so the count is held to
        // what JavaScript allows before it sizes anything.
        const auto decimals = juce::jmin (argInt (args, 1), maximumDecimals);

        std::ostringstream out;
        // The classic locale keeps the decimal point a point and adds no digit grouping, whatever
        // the global locale is.
        out.imbue (std::locale::classic());

        // With a count of 2, 2.5 becomes "2.50". Zero or a negative count keeps the stream's
        // default notation with up to six significant digits.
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

        // In one pass over the UTF-8 bytes: juce::String::replace copies the
        // whole text for every match. A stopped run leaves the text as it was.
        const auto source = bytesOf (text);
        // Held in a local because replacement points into its bytes for the whole loop.
        const auto with = argText (args, 2);
        const auto replacement = bytesOf (with);
        // Built once for the whole text: its table depends on the search text alone and serves
        // every match.
        TextSearch needle (bytesOf (search), api.stopCheck());

        LimitedText result;
        size_t from = 0;

        for (;;)
        {
            const auto at = needle.findFirst (source, from);

            if (at == TextSearch::none)
                break;

            result.append (source.substr (from, at - from));
            result.append (replacement);
            // Going on behind the match keeps matches from overlapping and leaves inserted text
            // unsearched: "aaa" with "aa" replaced by "b" gives "ba", and replacing "a" by "aa"
            // still ends.
            from = at + search.getNumBytesAsUTF8();
        }

        // The loop also ends with none when stopped, so this has to be asked before the tail is
        // added; otherwise a half-replaced text would pass for a finished one.
        if (needle.wasStopped())
            return text;

        result.append (source.substr (from));
        return result.toString();
    }

    // The three searches cut by byte offsets, which fall between characters.
    juce::var findSubString (CoreJS_Api& api, const NativeArguments& args)
    {
        // Takes what lies between the first "from" and the next "to" behind it: "a[b]c" with "["
        // and "]" gives "b". An empty "from" matches at offset 0, so the part then begins with the
        // text.
        const auto text = argText (args, 0), from = argText (args, 1), to = argText (args, 2);
        const auto bytes = bytesOf (text);
        const auto start = TextSearch (bytesOf (from), api.stopCheck()).findFirst (bytes);

        if (start == TextSearch::none)
            return juce::String();

        const auto part = bytes.substr (start + from.getNumBytesAsUTF8());
        const auto end = TextSearch (bytesOf (to), api.stopCheck()).findFirst (part);
        // An empty "to" is found at offset 0 and would cut everything away, so it is treated like
        // a missing one and the rest of the text is returned.
        return textOf (to.isEmpty() || end == TextSearch::none ? part : part.substr (0, end));
    }

    juce::var findSubStringBTF (CoreJS_Api& api, const NativeArguments& args)
    {
        // Cuts at the first "to", then looks backwards for the nearest "from": "a[b[c]d" with "]"
        // and "[" leaves "a[b[c" and then "c", where findSubString would give "b[c".
        const auto text = argText (args, 0), to = argText (args, 1), from = argText (args, 2);
        const auto bytes = bytesOf (text);
        std::string_view part;

        if (to.isNotEmpty())
            part = bytes.substr (0, TextSearch (bytesOf (to), api.stopCheck()).findFirst (bytes));

        // findLast places an empty needle at the end of the part, which would leave nothing; this
        // returns the whole part instead.
        if (from.isEmpty())
            return textOf (part);

        const auto start = TextSearch (bytesOf (from), api.stopCheck()).findLast (part);
        return textOf (start == TextSearch::none ? part : part.substr (start + from.getNumBytesAsUTF8()));
    }

    juce::var containsString (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto text = argText (args, 0), part = argText (args, 1);
        // An empty part counts as contained, since it is found at offset 0. A stopped search
        // answers false.
        return TextSearch (bytesOf (part), api.stopCheck()).findFirst (bytesOf (text)) != TextSearch::none;
    }

    juce::var trimString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        const auto start = firstNonWhiteSpace (text);
        // Past the first test there is at least one character that is not white, so the end lies
        // behind the start.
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

        // Indexing an empty text yields the null character, which is no quote, so it is returned
        // as it is.
        if (! isQuote (text[0]))
            return text;

        text = text.substring (1);
        // The closing quote may be of the other kind than the opening one, and may be missing. A
        // lone quote has become empty by now and stays so.
        return isQuote (text.getLastCharacter()) ? text.dropLastCharacters (1) : text;
    }

    // JUCE adds a quote just at the ends that lack one, so a text already in double quotes is not
    // quoted twice.
    juce::var quotedString (CoreJS_Api&, const NativeArguments& args)    { return argText (args, 0).quoted ('"'); }

    juce::var isQuotedString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        // Looks at the opening quote alone, behind leading white space. In a wholly white text the
        // index lands on the closing null, which gives false.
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
        // The JUCE result promises no more than its sign, so it is folded to -1, 0 or 1.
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
        // The second number is an end position, not a count: "hello" with 1 and 3 gives "el". JUCE
        // takes a negative start as 0 and gives an empty text when the end is not behind the
        // start.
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
        // A count beyond the length gives the whole text, a negative one an empty text.
        return argText (args, 0).getLastCharacters (argInt (args, 1));
    }

    juce::var paddedLeftString (CoreJS_Api&, const NativeArguments& args)   { return padded (args, true); }
    juce::var paddedRightString (CoreJS_Api&, const NativeArguments& args)  { return padded (args, false); }

    juce::var toHexString (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        const auto bytes = text.getNumBytesAsUTF8();
        // Groups count bytes, not characters, and 0 means no blanks. Five bytes in groups of 2
        // make ten digits and (5 - 1) / 2 = 2 blanks.
        const auto group = (std::size_t) juce::jmax (0, argInt (args, 1));

        // Must come before the size sum: bytes is unsigned, and bytes - 1 would wrap for an empty
        // text.
        if (bytes == 0)
            return juce::String();

        // Two digits a byte and the blanks between groups: a text near the
        // string limit would make three times as much.
        korvantix::juce_fixes::keepStringBytes (2 * bytes + (group > 0 ? (bytes - 1) / group : 0));
        return juce::String::toHexString (text.toRawUTF8(), (int) bytes, (int) group);
    }

    // StringArray::addTokens' rule, with the separator and quote characters
    // looked up in sets: addTokens walks the separator text for every
    // character, which is length × length for a long separator text.
    juce::var getStringTokens (CoreJS_Api& api, const NativeArguments& args)
    {
        auto separators = argText (args, 1);
        auto quotes = argText (args, 2);

        if (separators.isEmpty() || separators == "undefined")
            separators = ",";

        if (quotes == "undefined")
            quotes = {};

        const auto charactersOf = [] (const juce::String& text)
        {
            std::unordered_set<juce::juce_wchar> set;

            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                set.insert (p.getAndAdvance());

            return set;
        };

        const auto breaks = charactersOf (separators), quoteCharacters = charactersOf (quotes);
        const auto text = argText (args, 0);
        LimitedArray tokens;

        // An empty text gives no tokens, whereas the loop would add one empty token.
        if (text.isEmpty())
            return tokens.take();

        auto start = text.getCharPointer();
        juce::juce_wchar openQuote = 0;

        for (auto p = start;; )
        {
            if (p.isEmpty())
            {
                // The last token has no separator behind it and is added here, even when empty:
                // "a,b," gives "a", "b" and "".
                tokens.add (juce::String (start, p));
                return tokens.take();
            }

            const auto here = p;
            const auto c = p.getAndAdvance();

            // Separators inside quotes do not split, and the quotes stay in the token: a,"b,c",d
            // gives three tokens. A quote left open makes the rest one token.
            if (openQuote == 0 && breaks.count (c) > 0)
            {
                tokens.add (juce::String (start, here));
                start = p;

                // Asked once per 65536 tokens to keep its cost low. A stop gives an empty array
                // rather than part of the tokens.
                if (tokens.size() % 65536 == 0 && api.shouldStop())
                    return LimitedArray().take();
            }
            else if (quoteCharacters.count (c) > 0)
            {
                // A quote is closed by the same character alone; the other kind inside it, as in
                // "it's", changes nothing.
                openQuote = openQuote == 0 ? c : (openQuote == c ? 0 : openQuote);
            }
        }
    }
}
