// With the sanitizers on, GCC reports libstdc++'s own regex compiler as
// maybe using an uninitialised std::function; the code is the library's.
#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "script/natives/RegexNatives.h"

#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"

#include <locale>

namespace RegexNatives
{
    using namespace native;
    namespace rc = std::regex_constants;

    namespace
    {
        struct Compiled
        {
            std::regex expression;
            rc::match_flag_type matchFlags = rc::match_default;
        };

        Compiled compile (const juce::String& pattern, const juce::String& flagText)
        {
            Compiled compiled;
            auto syntax = rc::ECMAScript;
            parseRegexFlags (flagText, compiled.matchFlags, syntax);

            // Case folding of the classic locale whatever the program's locale is.
            compiled.expression.imbue (std::locale::classic());
            compiled.expression.assign (pattern.toStdString(), syntax);
            return compiled;
        }

        juce::String fromBytes (const std::string& bytes)
        {
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        }

        // A library error ends the call with the native's failure value and a
        // log line; the script goes on.
        template <typename Work>
        juce::var guarded (CoreJS_Api& api, const juce::var& failure, Work&& work)
        {
            try
            {
                return work();
            }
            catch (const std::regex_error& e)
            {
                api.logLine (juce::String (e.what()).isNotEmpty() ? juce::String (e.what()) : juce::String ("Unknown exception"));
            }

            return failure;
        }

        juce::var emptyArray()  { return juce::var (juce::Array<juce::var>()); }
    }

    void parseRegexFlags (const juce::String& flagText, rc::match_flag_type& matchFlags, rc::syntax_option_type& syntax)
    {
        juce::StringArray words;
        words.addTokens (flagText, ";", {});

        auto has = [&] (const char* word) { return words.contains (word, true); };

        const std::pair<const char*, rc::match_flag_type> matchWords[] = {
            { "nbol", rc::match_not_bol }, { "neol", rc::match_not_eol },
            { "nbow", rc::match_not_bow }, { "neow", rc::match_not_eow },
            { "any",  rc::match_any },     { "nnul", rc::match_not_null },
            { "cont", rc::match_continuous }, { "fval", rc::match_prev_avail },
            { "ECMA", rc::format_default }, { "psed", rc::format_sed },
            { "nunm", rc::format_no_copy }, { "ofir", rc::format_first_only },
        };

        for (auto& [word, flag] : matchWords)
            if (has (word))
                matchFlags |= flag;

        const std::pair<const char*, rc::syntax_option_type> grammars[] = {
            { "ECMAScript", rc::ECMAScript }, { "basic", rc::basic }, { "ext", rc::extended },
            { "awk", rc::awk }, { "grep", rc::grep }, { "egrep", rc::egrep },
        };

        for (auto& [word, grammar] : grammars)
        {
            if (has (word))
            {
                syntax = grammar;
                break;
            }
        }

        const std::pair<const char*, rc::syntax_option_type> options[] = {
            { "i", rc::icase }, { "n", rc::nosubs }, { "o", rc::optimize }, { "c", rc::collate },
        };

        for (auto& [word, option] : options)
            if (has (word))
                syntax |= option;
    }

    juce::var replaceRegEx (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto text = argText (args, 0).toStdString();
        const auto pattern = argText (args, 1);
        const auto replacement = argText (args, 2).toStdString();
        const auto flags = argText (args, 3);

        return guarded (api, juce::String(), [&]() -> juce::var
        {
            auto compiled = compile (pattern, flags);
            return fromBytes (std::regex_replace (text, compiled.expression, replacement, compiled.matchFlags));
        });
    }

    juce::var searchRegEx (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto text = argText (args, 0).toStdString();
        const auto pattern = argText (args, 1);
        const auto flags = argText (args, 2);
        const auto index = argInt (args, 3);

        return guarded (api, emptyArray(), [&]() -> juce::var
        {
            auto compiled = compile (pattern, flags);
            juce::StringArray found;

            for (std::sregex_iterator match (text.begin(), text.end(), compiled.expression, compiled.matchFlags), end;
                 match != end; ++match)
            {
                const auto& last = (*match)[(int) match->size() - 1];
                found.add (last.matched ? fromBytes (last.str()) : juce::String());
            }

            if (index >= 0 && index < found.size())
                return juce::StringArray (found[index]);

            return found;
        });
    }

    juce::var getFirstMatchRegEx (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto pattern = argText (args, 0);
        const auto text = argText (args, 1).toStdString();
        const auto flags = argText (args, 2);

        return guarded (api, emptyArray(), [&]() -> juce::var
        {
            auto compiled = compile (pattern, flags);
            std::smatch match;
            juce::StringArray parts;

            if (std::regex_search (text, match, compiled.expression, compiled.matchFlags))
                for (size_t i = 0; i < match.size(); ++i)
                    parts.add (match[i].matched ? fromBytes (match[i].str()) : juce::String());

            return parts;
        });
    }

    juce::var matchesWildcardRegEx (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto text = argText (args, 0).toStdString();
        const auto pattern = argText (args, 1);
        const auto flags = argText (args, 2);

        return guarded (api, false, [&]() -> juce::var
        {
            auto compiled = compile (pattern, flags);
            return std::regex_search (text, compiled.expression, compiled.matchFlags | rc::match_any);
        });
    }
}
