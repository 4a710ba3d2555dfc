/*
 * Runs a script's regular expressions on PCRE2 while keeping the grammars, flags and match order
 * of std::regex. A native builds one Search per call: the flag text is parsed, the pattern is
 * rewritten for PCRE2 and compiled, and the text is then searched once or walked match by match.
 * Match offsets live in the Search and are overwritten by the next find, so results must be read
 * before searching on. Errors and exceeded limits are thrown as RegexError and end in guarded,
 * which logs them and returns the native's failure value.
 */
#include "script/natives/RegexNatives.h"

#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"

#include <KorvantixJuceFixes.h>

// Must stand before the include: it maps the generic pcre2 names to the 8-bit library, which fits
// the UTF-8 bytes held in std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <string_view>

namespace RegexNatives
{
    using namespace native;
    using korvantix::juce_fixes::LimitedArray;
    using korvantix::juce_fixes::LimitedText;

    namespace
    {
        // Limits of one search (from an offset to a match or the end). The
        // heap limit is in KiB; the match limit bounds the backtracking from
        // one start position (about a tenth of a second of work), the time
        // limit all the start positions together, which the match limit cannot
        // see: a pattern such as \s+$ rescans the rest of the text from each.
        constexpr uint32_t matchLimit = 10'000'000;
        // 65536 KiB, that is 64 MiB.
        constexpr uint32_t heapLimitKiB = 64 * 1024;
        // pcre2_match hands a callout's negative result back unchanged, so these two must be
        // negative and lie outside the library's own error codes. A positive value would just make
        // the current attempt fail and let the search go on.
        constexpr int timeUpCode = -9999;
        constexpr int stoppedCode = -9998;

        struct RegexError
        {
            juce::String message;
        };

        // Turns the two codes of the start callout into their own messages and asks the library
        // for the text of the others. Since it does not return, callers need no path after it.
        [[noreturn]] void throwPcreError (int code, const juce::String& prefix = {})
        {
            if (code == timeUpCode)
                throw RegexError { "regular expression: the search took longer than "
                                   + juce::String (searchTimeLimitSeconds) + " seconds" };

            if (code == stoppedCode)
                throw RegexError { "regular expression: the search was stopped with the run" };

            // Zero-filled, so the buffer is a valid string even if the library writes nothing.
            // With 8-bit units, sizeof is also the length in units.
            PCRE2_UCHAR buffer[256] = {};
            pcre2_get_error_message (code, buffer, sizeof (buffer));
            throw RegexError { "regular expression: " + prefix + juce::String::fromUTF8 ((const char*) buffer) };
        }

        // The range test keeps the bytes of multi-byte UTF-8 characters out, whatever the locale
        // says; a backslash put between them would break the character.
        bool isAsciiPunctuation (unsigned char c)    { return c < 0x80 && std::ispunct (c) != 0; }

        // PCRE2 takes a backslash before ASCII punctuation as "this character itself". Letters and
        // digits stay bare, because a backslash would give them a meaning, as in \d.
        void appendLiteral (std::string& out, unsigned char c)
        {
            if (isAsciiPunctuation (c))
                out += '\\';

            out += (char) c;
        }

        // A character given by its number cannot act as an operator, inside or outside brackets:
        // 65 becomes \x{41}.
        void appendCodePoint (std::string& out, unsigned value)
        {
            out += "\\x{" + juce::String::toHexString ((int) value).toStdString() + "}";
        }

        // awk's own escapes: \" \/ \\ \a \b \f \n \r \t \v and up to three octal digits.
        unsigned readAwkEscape (const std::string& p, size_t& i)
        {
            // The characters stand in pairs, the one after the backslash and the one it means, so
            // the loop steps by two and stops before the terminating zero.
            static const char table[] = "\"\"//\\\\a\ab\bf\fn\nr\rt\tv\v";

            for (size_t t = 0; t + 1 < sizeof (table); t += 2)
                if (p[i] == table[t])
                    return (unsigned char) table[t + 1];

            if (p[i] < '0' || p[i] > '7')
                throw RegexError { "regular expression: an awk escape names no character" };

            unsigned value = 0;

            // On entry i is at the first character after the backslash. \1012 reads 101, which is
            // 65, and leaves the 2 in the pattern.
            for (int digits = 0; digits < 3 && i < p.size() && p[i] >= '0' && p[i] <= '7'; ++digits)
                value = value * 8 + (unsigned) (p[i++] - '0');

            // The loop ended one past the last digit, and the caller's loop advances i once more.
            --i;
            return value;
        }

        /** A POSIX grammar's pattern in PCRE2's syntax, with libstdc++'s readings:
            in the basic ones \( \) \{ \} are the operators and + ? | ( ) { }
            plain characters, \1 to \9 back-references; an escaped character is
            that character (awk: its escapes); a quantifier that has nothing to
            repeat is a plain character; grep and egrep take a line feed for |. */
        std::string translatePosix (const std::string& p, Grammar grammar)
        {
            const bool basic = grammar == Grammar::basic || grammar == Grammar::grep;
            const bool awk = grammar == Grammar::awk;
            const bool lineFeedAlternates = grammar == Grammar::grep || grammar == Grammar::egrep;
            // The characters that are operators when they stand unescaped. The basic set lacks ( )
            // + ? { and |, which is why they come out as plain characters there.
            const std::string special = basic ? ".[\\*^$" : ".[\\()*+?{|^$";

            std::string out;
            // True while there is nothing to repeat: at the start and after an opening
            // parenthesis, an alternation or ^. The quantifier cases depend on it, so each branch
            // below has to keep it current.
            bool atTermStart = true;

            for (size_t i = 0; i < p.size(); ++i)
            {
                auto c = (unsigned char) p[i];
                bool isOperator = special.find ((char) c) != std::string::npos || (lineFeedAlternates && c == '\n');

                if (c == '\\')
                {
                    // Moves on to the escaped character; from here c is that character and not the
                    // backslash.
                    if (++i == p.size())
                        throw RegexError { "regular expression: the pattern ends with an escape" };

                    c = (unsigned char) p[i];
                    // In the basic grammars the backslash makes these four operators, and they go
                    // on to the switch; other escaped characters are finished in the block below.
                    isOperator = basic && (c == '(' || c == ')' || c == '{' || c == '}');

                    if (! isOperator)
                    {
                        // The order matters: an escaped operator is literal in every grammar, so
                        // it is ruled out before awk's escapes and the back-references are tried.
                        // The form \g{1} keeps a following digit apart: a basic \10 becomes
                        // \g{1}0, not a reference to group 10.
                        if (special.find ((char) c) == std::string::npos && awk)
                            appendCodePoint (out, readAwkEscape (p, i));
                        else if (special.find ((char) c) == std::string::npos && basic && c >= '1' && c <= '9')
                            out += std::string ("\\g{") + (char) c + "}";
                        else
                            appendLiteral (out, c);

                        atTermStart = false;
                        continue;
                    }
                }

                // A basic a+ ends up here for its plus sign and becomes a\+.
                if (! isOperator)
                {
                    appendLiteral (out, c);
                    atTermStart = false;
                    continue;
                }

                switch (c)
                {
                    case '(':  out += '(';  atTermStart = true;  break;
                    case ')':  out += ')';  atTermStart = false; break;
                    case '|':
                    case '\n': out += '|';  atTermStart = true;  break;
                    case '^':  out += '^';  atTermStart = true;  break;
                    case '$':  out += '$';  atTermStart = false; break;
                    case '.':  out += '.';  atTermStart = false; break;

                    case '*': case '+': case '?':
                        // A leading * as in *a becomes \*a, where PCRE2 would otherwise report a
                        // quantifier without a target.
                        if (atTermStart)
                            appendLiteral (out, c);
                        else
                            out += (char) c;

                        atTermStart = false;
                        break;

                    case '{':
                    {
                        // Takes the text between the braces: a basic a\{2,3\} has the bounds 2,3.
                        // A missing closing brace leaves them empty, which the next test refuses,
                        // so close is a real position further down.
                        const auto close = p.find (basic ? "\\}" : "}", i + 1);
                        const auto bounds = close == std::string::npos ? std::string() : p.substr (i + 1, close - i - 1);

                        // Refuses {}, {,3}, {2,3,4} and {x}, and a count with nothing before it.
                        // PCRE2 would take some of these for plain text instead of reporting them.
                        if (atTermStart || bounds.empty() || ! std::isdigit ((unsigned char) bounds[0])
                            || bounds.find_first_not_of ("0123456789,") != std::string::npos
                            || std::count (bounds.begin(), bounds.end(), ',') > 1)
                            throw RegexError { "regular expression: a repeat count in { } is malformed" };

                        out += "{" + bounds + "}";
                        // In the basic grammars close is at the backslash of \}, so one more step
                        // reaches the brace; the loop then moves past it.
                        i = close + (basic ? 1 : 0);
                        atTermStart = false;
                        break;
                    }

                    case '[':
                    {
                        out += '[';

                        // The caret is taken before the loop, so that a ] right after it still
                        // counts as the first member.
                        if (i + 1 < p.size() && p[i + 1] == '^')
                        {
                            out += '^';
                            ++i;
                        }

                        // A ] in first place is a member, not the end: []a] becomes [\]a].
                        bool first = true, closed = false;

                        // Copies the members up to the closing bracket. A hyphen stays bare so
                        // that ranges such as a-z keep working, while other punctuation is
                        // escaped.
                        for (++i; i < p.size() && ! closed; ++i)
                        {
                            const auto d = (unsigned char) p[i];

                            if (d == ']' && ! first)
                            {
                                out += ']';
                                closed = true;
                                // Undoes the step this loop still makes after its body, leaving i
                                // at the ] for the outer loop to pass.
                                --i;
                            }
                            else if (d == '[' && i + 1 < p.size() && (p[i + 1] == ':' || p[i + 1] == '.' || p[i + 1] == '='))
                            {
                                // [:alpha:] as it is; PCRE2 refuses [.x.] and [=x=] with an error.
                                const auto end = p.find (std::string (1, p[i + 1]) + "]", i + 2);

                                // Leaves closed false, so an unfinished [: is reported as
                                // unbalanced brackets below.
                                if (end == std::string::npos)
                                    break;

                                // Copies up to and including the two closing characters; i then
                                // stays at the last of them.
                                out += p.substr (i, end + 2 - i);
                                i = end + 1;
                            }
                            else if (d == '\\' && awk && i + 1 < p.size())
                            {
                                // Only awk has escapes inside brackets; in the other grammars the
                                // backslash is a member like any other. Writing the result by
                                // number keeps a ^ from negating the class.
                                ++i;
                                appendCodePoint (out, special.find (p[i]) != std::string::npos ? (unsigned char) p[i]
                                                                                                : readAwkEscape (p, i));
                            }
                            else if (d == '-')
                                out += '-';
                            else
                                appendLiteral (out, d);

                            first = false;
                        }

                        if (! closed)
                            throw RegexError { "regular expression: the brackets [ and ] do not balance" };

                        atTermStart = false;
                        break;
                    }

                    // Reached by an operator without a case of its own, such as a basic \} that
                    // closes no repeat count; it becomes a plain brace.
                    default:
                        appendLiteral (out, c);
                        atTermStart = false;
                        break;
                }
            }

            return out;
        }

        // "nbow" and "neow": \b never holds at the start (end) of the text, so
        // \B always does there. PCRE2 has no such option; the ECMAScript
        // pattern says it.
        std::string rewriteWordBoundaries (const std::string& p, const RegexFlags& flags)
        {
            if (! flags.notBeginningOfWord && ! flags.notEndOfWord)
                return p;

            // With "nbow" alone, \b becomes (?:(?!\A)\b) and \B becomes (?:\A|\B). The groups do
            // not capture, so the numbering of the pattern's own groups is kept.
            const std::string notAtEdge = std::string (flags.notBeginningOfWord ? "(?!\\A)" : "")
                                        + (flags.notEndOfWord ? "(?!\\z)" : "");
            const std::string atEdge = std::string (flags.notBeginningOfWord ? "\\A|" : "")
                                     + (flags.notEndOfWord ? "\\z|" : "");
            std::string out;
            // Inside brackets \b means a backspace and must stay as it is.
            bool inClass = false;

            for (size_t i = 0; i < p.size(); ++i)
            {
                const auto c = p[i];

                if (c == '\\' && i + 1 < p.size())
                {
                    const auto next = p[++i];

                    if (! inClass && next == 'b')
                        out += "(?:" + notAtEdge + "\\b)";
                    else if (! inClass && next == 'B')
                        out += "(?:" + atEdge + "\\B)";
                    else
                        out += std::string (1, c) + next;

                    continue;
                }

                out += c;

                if (inClass)
                {
                    inClass = c != ']';
                }
                else if (c == '[')
                {
                    inClass = true;

                    // The caret is copied here so that the next test sees the ] of [^] too.
                    // Without that test, the rest of the pattern would count as part of the class.
                    if (i + 1 < p.size() && p[i + 1] == '^')
                        out += p[++i];

                    if (i + 1 < p.size() && p[i + 1] == ']')   // the empty class of ECMAScript
                    {
                        out += p[++i];
                        inClass = false;
                    }
                }
            }

            return out;
        }

        // A callout at the pattern's start runs at every start position the
        // matcher tries; it sits after any leading (*...) settings, which must
        // come first.
        std::string withStartCallout (const std::string& p)
        {
            size_t position = 0;

            // (*UCP)(*CRLF)a becomes (*UCP)(*CRLF)(?C)a. Patterns from translatePosix do not start
            // this way, since it escapes a star after an opening parenthesis.
            while (p.compare (position, 2, "(*") == 0)
            {
                const auto end = p.find (')', position);

                // A setting consists of these characters up to its parenthesis. Anything else,
                // such as (*:name), belongs to the pattern, and the callout goes before it.
                if (end == std::string::npos
                    || p.find_first_not_of ("ABCDEFGHIJKLMNOPQRSTUVWXYZ_=0123456789", position + 2) != end)
                    break;

                position = end + 1;
            }

            return p.substr (0, position) + "(?C)" + p.substr (position);
        }

        /** What the start callout looks at: the search's deadline and the run's
            cancel and abort. The match limit keeps the work between two calls
            to about a tenth of a second, so a Cancel ends a search that soon. */
        struct CalloutState
        {
            // In milliseconds on the high-resolution counter; find sets it anew for each search.
            double deadline = 0;
            // May be empty, in which case just the deadline counts.
            std::function<bool()> shouldStop;
        };

        // Zero lets the match go on; a negative code ends pcre2_match with that code as its
        // result, which find passes to throwPcreError.
        int checkTimeAndStop (pcre2_callout_block*, void* data)
        {
            const auto& state = *static_cast<CalloutState*> (data);

            // Asked before the clock, so a stopped run is reported as stopped even when the time
            // is up as well.
            if (state.shouldStop != nullptr && state.shouldStop())
                return stoppedCode;

            return juce::Time::getMillisecondCounterHiRes() > state.deadline ? timeUpCode : 0;
        }

        /** One compiled pattern over one text, searched from any offset. */
        class Search
        {
        public:
            Search (const juce::String& pattern, const juce::String& flagText, const juce::String& subjectText,
                    std::function<bool()> shouldStop)
                : flags (parseRegexFlags (flagText)),
                  subject (subjectText.toStdString())
            {
                callout.shouldStop = std::move (shouldStop);
                const bool ecma = flags.grammar == Grammar::ecmaScript;
                // Only the ECMAScript path looks at "nbow" and "neow"; the POSIX grammars go
                // without them.
                source = withStartCallout (ecma ? rewriteWordBoundaries (pattern.toStdString(), flags)
                                                : translatePosix (pattern.toStdString(), flags.grammar));
                // A bad pattern throws here. The destructor does not run for a constructor that
                // throws, so this has to come before the match context is allocated, or the
                // context would leak.
                compile (0);

                matchContext = pcre2_match_context_create (nullptr);
                pcre2_set_match_limit (matchContext, matchLimit);
                pcre2_set_heap_limit (matchContext, heapLimitKiB);
                // The context keeps the address of a member, so the object must stay where it is;
                // it can be neither copied nor moved.
                pcre2_set_callout (matchContext, checkTimeAndStop, &callout);

                // These options are added to each search. "fval" says that text precedes the
                // subject, so, like "nbol", it keeps ^ from matching at the start.
                if (flags.notBeginningOfLine || flags.previousAvailable)  baseOptions |= PCRE2_NOTBOL;
                if (flags.notEndOfLine)                                   baseOptions |= PCRE2_NOTEOL;
                if (flags.notEmpty)                                       baseOptions |= PCRE2_NOTEMPTY;
                // Anchors a search to its own start offset, so under "cont" the walk over the
                // matches ends at the first gap.
                if (flags.continuous)                                     baseOptions |= PCRE2_ANCHORED;
            }

            // The free functions accept null, so a member that was not filled needs no test.
            ~Search()
            {
                pcre2_match_data_free (matchData);
                pcre2_match_context_free (matchContext);
                pcre2_code_free (code);
            }

            /** A match from offset on; false when there is none. */
            bool find (size_t offset, uint32_t options = 0)
            {
                // The limit applies to one search: a call that walks many matches may take longer
                // in total.
                callout.deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * searchTimeLimitSeconds;
                auto result = pcre2_match (code, (PCRE2_SPTR) subject.data(), subject.size(), offset,
                                           baseOptions | options | utfCheck, matchData, matchContext);

                // The first search checks the whole text once, the others skip
                // that. A text that is no valid UTF-8 (the interpreter makes
                // one of a lone surrogate escape) is searched around the
                // invalid bytes instead, which checks as it goes.
                if (utfCheck == 0 && result <= PCRE2_ERROR_UTF8_ERR1 && result >= PCRE2_ERROR_UTF8_ERR21)
                {
                    // Replaces the compiled pattern and the match data, so the search has to be
                    // repeated. The flag is then in compileOptions, and utfCheck stays 0 because
                    // the check may no longer be skipped.
                    compile (PCRE2_MATCH_INVALID_UTF);
                    result = pcre2_match (code, (PCRE2_SPTR) subject.data(), subject.size(), offset,
                                          baseOptions | options, matchData, matchContext);
                }
                else if ((compileOptions & PCRE2_MATCH_INVALID_UTF) == 0)
                {
                    // Relies on the first search starting at offset 0, since PCRE2 checks the text
                    // from about the start offset on.
                    utfCheck = PCRE2_NO_UTF_CHECK;
                }

                if (result == PCRE2_ERROR_NOMATCH)
                    return false;

                // Covers the library's errors, its match and heap limits, and the two codes of the
                // callout.
                if (result < 0)
                    throwPcreError (result);

                return true;
            }

            /** Calls onMatch (this) for every match the way std::regex_iterator
                walks them: after an empty match the next one must start at the
                same place and not be empty, or is searched from one character on.
                prefixStart is where the text before the current match begins. */
            template <typename OnMatch>
            void forEachMatch (OnMatch&& onMatch)
            {
                // When nothing matches, onMatch is not called.
                if (! find (0))
                    return;

                for (;;)
                {
                    if (! onMatch())
                        return;

                    // Read before the next find, which overwrites the offsets.
                    const auto begin = start (0), end = this->end (0);
                    // Set after onMatch, so during the callback prefixStart is still the end of
                    // the previous match, or 0 for the first.
                    prefixStart = end;

                    if (begin != end)
                    {
                        if (! find (end))
                            return;

                        continue;
                    }

                    // An empty match at the very end leaves nowhere to go on from.
                    if (end == subject.size())
                        return;

                    // x* over "axb" matches empty at 0, "x" at 1, then empty at 2 and at 3. The
                    // retry at the same place finds nothing after the empty matches at 0 and 2, so
                    // the search moves one character on.
                    if (find (end, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED))
                        continue;

                    if (! find (nextCharacter (end)))
                        return;
                }
            }

            // The range test comes first, because references in a replacement may name a group the
            // pattern lacks, and the offset table has no entry for it.
            bool isSet (uint32_t group) const       { return group <= groupCount && pcre2_get_ovector_pointer (matchData)[2 * group] != PCRE2_UNSET; }
            // start and end are valid only after a successful find and for a group that took part
            // in the match.
            size_t start (uint32_t group) const     { return pcre2_get_ovector_pointer (matchData)[2 * group]; }
            size_t end (uint32_t group) const       { return pcre2_get_ovector_pointer (matchData)[2 * group + 1]; }

            // A group that took no part gives an empty text, just like one that matched nothing.
            juce::String text (uint32_t group) const
            {
                return isSet (group) ? juce::String::fromUTF8 (subject.data() + start (group), (int) (end (group) - start (group)))
                                     : juce::String();
            }

            void appendGroup (LimitedText& out, uint32_t group) const
            {
                if (isSet (group))
                    out.append (part (start (group), end (group) - start (group)));
            }

            // A view into subject, valid as long as this object; from must not lie beyond the end
            // of the text.
            std::string_view part (size_t from, size_t length = std::string_view::npos) const
            {
                return std::string_view (subject).substr (from, length);
            }

            /** The replacement with its references expanded: ECMAScript's $&, $1 to
                $99, $`, $' and $$, or with "psed" sed's &, \0 to \9 and \ before any
                other character, as libstdc++ formats them. */
            void appendFormatted (LimitedText& out, const std::string& format) const
            {
                // Counts the whole match as group 0, so valid numbers lie below it.
                const auto size = groupCount + 1;

                if (flags.sedFormat)
                {
                    // References have one digit here: \12 is group 1 followed by a 2. A backslash
                    // at the very end is kept as it is.
                    for (size_t i = 0; i < format.size(); ++i)
                    {
                        const auto c = format[i];

                        if (c == '&')
                            appendGroup (out, 0);
                        else if (c != '\\')
                            out.append (c);
                        else if (++i == format.size())
                            out.append ('\\');
                        else if (std::isdigit ((unsigned char) format[i]))
                            appendGroup (out, (uint32_t) (format[i] - '0'));
                        else
                            out.append (format[i]);
                    }

                    return;
                }

                for (size_t i = 0; i < format.size(); ++i)
                {
                    const auto c = format[i];

                    // A $ at the very end refers to nothing and is copied.
                    if (c != '$' || i + 1 == format.size())
                    {
                        out.append (c);
                        continue;
                    }

                    const auto next = format[i + 1];

                    // The extra step skips the second character of the reference. $` gives the
                    // text since the previous match, not since the start of the subject.
                    if (next == '$')        { out.append ('$'); ++i; }
                    else if (next == '&')   { appendGroup (out, 0); ++i; }
                    else if (next == '`')   { out.append (part (prefixStart, start (0) - prefixStart)); ++i; }
                    else if (next == '\'')  { out.append (part (end (0))); ++i; }
                    else if (std::isdigit ((unsigned char) next))
                    {
                        uint32_t number = (uint32_t) (next - '0');
                        ++i;

                        // A second digit is taken whenever there is one: with three groups, $12 is
                        // group 12 and adds nothing, rather than group 1 followed by a 2.
                        if (i + 1 < format.size() && std::isdigit ((unsigned char) format[i + 1]))
                            number = number * 10 + (uint32_t) (format[++i] - '0');

                        if (number < size)
                            appendGroup (out, number);
                    }
                    else
                        out.append ('$');
                }
            }

            const RegexFlags flags;
            // UTF-8 bytes; the offsets in this class count bytes, not characters.
            const std::string subject;
            // The capturing groups without the whole match; compile sets it.
            uint32_t groupCount = 0;
            size_t prefixStart = 0;

        private:
            // Runs once from the constructor, and again from find when the text turns out not to
            // be valid UTF-8, so it replaces whatever an earlier run left.
            void compile (uint32_t extraOptions)
            {
                const bool ecma = flags.grammar == Grammar::ecmaScript;
                // \C is refused because it could split a UTF-8 character, and $ does not match
                // before a final line feed. In ECMAScript a reference to an unset group matches
                // empty and [] is a class without members; in the POSIX grammars a dot also
                // matches line ends.
                uint32_t options = PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C | PCRE2_DOLLAR_ENDONLY | extraOptions;
                options |= ecma ? (PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS) : PCRE2_DOTALL;

                if (flags.ignoreCase)        options |= PCRE2_CASELESS;
                // Plain parentheses then only group, so groupCount drops to 0 and searchRegEx
                // returns whole matches.
                if (flags.noSubExpressions)  options |= PCRE2_NO_AUTO_CAPTURE;

                auto* compileContext = pcre2_compile_context_create (nullptr);
                // '.' stops at CR and LF as in ECMAScript.
                pcre2_set_newline (compileContext, PCRE2_NEWLINE_ANYCRLF);

                if (ecma)
                    pcre2_set_compile_extra_options (compileContext, PCRE2_EXTRA_ALT_BSUX);

                int error = 0;
                PCRE2_SIZE errorOffset = 0;
                // Null on the first run. The assignment below replaces the freed pointer even on
                // failure, so the destructor does not free it twice.
                pcre2_code_free (code);
                code = pcre2_compile ((PCRE2_SPTR) source.data(), source.size(), options, &error, &errorOffset, compileContext);
                // Freed before the error test, because throwPcreError would skip it.
                pcre2_compile_context_free (compileContext);

                if (code == nullptr)
                    throwPcreError (error);

                compileOptions = options;
                pcre2_pattern_info (code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
                pcre2_match_data_free (matchData);
                // Sized for the groups of this pattern, so it must be made anew with the code.
                matchData = pcre2_match_data_create_from_pattern (code, nullptr);
            }

            // Skips the continuation bytes 10xxxxxx: from the first byte of a two-byte character
            // it goes on by 2. An offset inside a character is not allowed once the UTF check is
            // off.
            size_t nextCharacter (size_t offset) const
            {
                ++offset;

                while (offset < subject.size() && ((unsigned char) subject[offset] & 0xc0) == 0x80)
                    ++offset;

                return offset;
            }

            // Kept because find may have to compile it again.
            std::string source;
            CalloutState callout;
            // baseOptions is settled in the constructor; utfCheck stays 0 until a search has shown
            // the text to be valid.
            uint32_t compileOptions = 0, baseOptions = 0, utfCheck = 0;
            pcre2_code* code = nullptr;
            pcre2_match_context* matchContext = nullptr;
            pcre2_match_data* matchData = nullptr;

            JUCE_DECLARE_NON_COPYABLE (Search)
        };

        // A library error, a limit or the time limit ends the call with the
        // native's failure value and a log line; the script goes on.
        template <typename Work>
        juce::var guarded (CoreJS_Api& api, const juce::var& failure, Work&& work)
        {
            // Other exceptions pass through to the caller.
            try
            {
                return work();
            }
            catch (const RegexError& e)
            {
                api.logLine (e.message);
            }
            catch (const std::bad_alloc&)
            {
                api.logLine ("regular expression: out of memory");
            }

            return failure;
        }

        juce::var emptyArray()  { return juce::var (juce::Array<juce::var>()); }
    }

    RegexFlags parseRegexFlags (const juce::String& flagText)
    {
        juce::StringArray words;
        // Words are not trimmed: in "i; n" the second one is " n" and matches nothing.
        words.addTokens (flagText, ";", {});

        // Ignores case, so "ECMASCRIPT" counts as "ECMAScript".
        auto has = [&] (const char* word) { return words.contains (word, true); };

        RegexFlags flags;
        const std::pair<const char*, bool RegexFlags::*> flagWords[] = {
            { "nbol", &RegexFlags::notBeginningOfLine }, { "neol", &RegexFlags::notEndOfLine },
            { "nbow", &RegexFlags::notBeginningOfWord }, { "neow", &RegexFlags::notEndOfWord },
            { "nnul", &RegexFlags::notEmpty },           { "cont", &RegexFlags::continuous },
            { "fval", &RegexFlags::previousAvailable },  { "psed", &RegexFlags::sedFormat },
            { "nunm", &RegexFlags::noCopy },             { "ofir", &RegexFlags::firstOnly },
            { "i", &RegexFlags::ignoreCase },            { "n", &RegexFlags::noSubExpressions },
        };

        // "any", "ECMA", "o" and "c" are words too, and change nothing here.
        for (auto& [word, member] : flagWords)
            if (has (word))
                flags.*member = true;

        const std::pair<const char*, Grammar> grammars[] = {
            { "ECMAScript", Grammar::ecmaScript }, { "basic", Grammar::basic }, { "ext", Grammar::extended },
            { "awk", Grammar::awk }, { "grep", Grammar::grep }, { "egrep", Grammar::egrep },
        };

        // The first grammar in table order wins, whatever the order in the flag text: "egrep;awk"
        // gives awk.
        for (auto& [word, grammar] : grammars)
        {
            if (has (word))
            {
                flags.grammar = grammar;
                break;
            }
        }

        return flags;
    }

    juce::var replaceRegEx (CoreJS_Api& api, const NativeArguments& args)
    {
        // A failure gives an empty text, not the unchanged input.
        return guarded (api, juce::String(), [&]() -> juce::var
        {
            Search search (argText (args, 1), argText (args, 3), argText (args, 0), api.stopCheck());
            const auto replacement = argText (args, 2).toStdString();
            LimitedText result;
            size_t lastEnd = 0;
            bool found = false;

            // Replacing \d with # in "a1b2" gives "a#b#"; "nunm" leaves out the text between
            // matches and gives "##", and "ofir" stops after the first match and gives "a#b2".
            search.forEachMatch ([&]
            {
                if (! search.flags.noCopy)
                    result.append (search.part (search.prefixStart, search.start (0) - search.prefixStart));

                search.appendFormatted (result, replacement);
                lastEnd = search.end (0);
                found = true;
                return ! search.flags.firstOnly;
            });

            // The rest after the last match, or the whole text when nothing matched.
            if (! search.flags.noCopy)
                result.append (search.part (found ? lastEnd : 0));

            return result.toString();
        });
    }

    juce::var searchRegEx (CoreJS_Api& api, const NativeArguments& args)
    {
        // A negative index asks for all matches.
        const auto index = argInt (args, 3);

        return guarded (api, emptyArray(), [&]() -> juce::var
        {
            Search search (argText (args, 1), argText (args, 2), argText (args, 0), api.stopCheck());
            LimitedArray found;
            juce::String chosen;
            int count = 0;

            // The last group of every match, or the whole match without
            // groups: all of them, or only the one the index names when there
            // are more. Before the index only matches that could still be
            // the answer are kept, and only as many as an answer may hold.
            search.forEachMatch ([&]
            {
                // groupCount is 0 for a pattern without groups, and group 0 is the whole match.
                auto text = search.text (search.groupCount);

                if (count == index)
                    chosen = text;
                else if (index < 0 || (count < index && found.size() < korvantix::juce_fixes::arrayLengthLimit()))
                    found.add (std::move (text));

                // Counted apart from found, which leaves out matches once it is full or the index
                // has been reached.
                ++count;
                return true;
            });

            // With three matches, index 1 gives an array with just the second, while index 5 falls
            // through and gives all three.
            if (index >= 0 && index < count)
                return juce::StringArray (chosen);

            korvantix::juce_fixes::keepArrayGrowth (count, 0);
            return found.take();
        });
    }

    // The pattern comes first here and the text second, the other way round from the other natives
    // in this namespace.
    juce::var getFirstMatchRegEx (CoreJS_Api& api, const NativeArguments& args)
    {
        return guarded (api, emptyArray(), [&]() -> juce::var
        {
            Search search (argText (args, 0), argText (args, 2), argText (args, 1), api.stopCheck());
            LimitedArray parts;

            // Entry 0 is the whole match. Groups that took no part are added as empty texts, so an
            // entry's position equals its group number; no match gives an empty array.
            if (search.find (0))
                for (uint32_t group = 0; group <= search.groupCount; ++group)
                    parts.add (search.text (group));

            return parts.take();
        });
    }

    juce::var matchesWildcardRegEx (CoreJS_Api& api, const NativeArguments& args)
    {
        return guarded (api, false, [&]() -> juce::var
        {
            Search search (argText (args, 1), argText (args, 2), argText (args, 0), api.stopCheck());
            // A match anywhere in the text is enough, unless the pattern or "cont" anchors it. An
            // error also gives false and differs from "no match" by its log line.
            return search.find (0);
        });
    }
}
