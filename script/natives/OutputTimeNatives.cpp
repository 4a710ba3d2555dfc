/*
 * Lets a script write to the log, report progress, end or pause its run, and turn epochs and
 * durations into text or parts. The functions read their arguments by position and hand back a
 * value for the script; output and run control go through the api object, while the time
 * conversions leave it alone. Duration texts and components share truncate, which keeps wild
 * numbers from breaking the integer arithmetic. No state is kept between calls apart from one
 * cached locale.
 */
#include "script/natives/OutputTimeNatives.h"

#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <locale.h>
#include <vector>
#include <wchar.h>

namespace OutputTimeNatives
{
    using namespace native;

    namespace
    {
        // Truncates toward zero into the 64-bit range; NaN gives 0.
        juce::int64 truncate (double x)
        {
            // NaN passes through a clamp unchanged, and casting it to an integer is undefined.
            if (std::isnan (x))
                return 0;

            // Just below 2^63 (about 9.223e18), so the cast of a clamped value, infinities
            // included, stays in range.
            constexpr auto limit = 9.2e18;
            return (juce::int64) juce::jlimit (-limit, limit, std::trunc (x));
        }

        // The plural text must hold one "2" as the place for the number: a count of 5 turns "2
        // weeks" into "5 weeks".
        juce::String describe (juce::int64 count, const char* one, const char* many)
        {
            return count == 1 ? juce::String (one) : juce::String (many).replace ("2", juce::String (count));
        }

        // Gives the two largest units that are not zero, which need not be neighbours: 90061 gives
        // "1 day 1 hr", 604805 gives "1 week 5 secs". Remainders are cut off, not rounded.
        juce::String describeDuration (double x)
        {
            if (std::abs (x) < 0.001)
                return {};

            // The recursion goes one level deep, as -x is positive: -90 gives "-1 min 30 secs".
            if (x < 0)
                return "-" + describeDuration (-x);

            juce::StringArray fields;

            if (auto weeks = truncate (x / 604800.0); weeks > 0)
                fields.add (describe (weeks, "1 week", "2 weeks"));

            if (auto days = truncate (x / 86400.0) % 7; days > 0)
                fields.add (describe (days, "1 day", "2 days"));

            if (fields.size() < 2)
                if (auto hours = truncate (x / 3600.0) % 24; hours > 0)
                    fields.add (describe (hours, "1 hr", "2 hrs"));

            if (fields.size() < 2)
                if (auto minutes = truncate (x / 60.0) % 60; minutes > 0)
                    fields.add (describe (minutes, "1 min", "2 mins"));

            if (fields.size() < 2)
                if (auto seconds = truncate (x) % 60; seconds > 0)
                    fields.add (describe (seconds, "1 sec", "2 secs"));

            // Milliseconds appear only when no larger unit did: 0.25 gives "250 ms", but 1.5 gives
            // "1 sec".
            if (fields.isEmpty())
                fields.add (juce::String (truncate (x * 1000.0) % 1000) + " ms");

            return fields.joinIntoString (" ");
        }

        // Hours cover everything from one hour up to two weeks: there is no day step.
        juce::String describeApproximately (double x)
        {
            // Zero, negative durations and exactly one second end here too.
            if (x <= 1.0)
                return "< 1 sec";

            const auto weeks = truncate (x / 604800.0);

            // The largest unit is tested first. 53 weeks give 53 / 52 = "1 year", 52 weeks still
            // give "12 months", and 9 weeks give 108 / 52 = "2 months".
            if (weeks >= 53)    return describe (weeks / 52, "1 year", "2 years");
            if (weeks >= 9)     return describe ((weeks * 12) / 52, "1 month", "2 months");
            if (weeks >= 2)     return describe (weeks, "1 week", "2 weeks");

            if (x / 3600.0 >= 1.0)  return describe (truncate (x / 3600.0), "1 hr", "2 hrs");
            if (x / 60.0 >= 1.0)    return describe (truncate (x / 60.0), "1 min", "2 mins");

            return describe (truncate (x), "1 sec", "2 secs");
        }

        locale_t classicLocale()
        {
            // Created on the first call and kept for the life of the process, so callers must not
            // free it. The "C" locale keeps month and day names independent of the system's
            // language.
            static const locale_t locale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
            return locale;
        }

        juce::String formatLocalTime (juce::int64 epoch, const juce::String& format)
        {
            std::tm fields {};
            const auto seconds = (std::time_t) epoch;

            if (localtime_r (&seconds, &fields) == nullptr)
                fields = {};

            // tm_year counts from 1900; widening it before the addition avoids an int overflow for
            // far epochs.
            const auto year = (juce::int64) fields.tm_year + 1900;

            // An empty format would make the loop below run through its sizes for nothing.
            if (year < 0 || year > 9999 || format.isEmpty())
                return {};

            // wcsftime answers 0 both for a buffer that is too small and for an
            // output that is empty, so the buffer grows only up to a limit.
            const auto* wideFormat = format.toWideCharPointer();

            // Doubles from 256 to 1048576 characters; a format that yields nothing tries 13 sizes
            // and then gives an empty text.
            for (size_t size = 256; size <= (size_t (1) << 20); size *= 2)
            {
                std::vector<wchar_t> buffer (size);

                // The reinterpretation as UTF-32 relies on a wchar_t of four bytes. The count
                // excludes the terminator and sets the string's length.
                if (auto written = wcsftime_l (buffer.data(), size - 1, wideFormat, &fields, classicLocale()); written > 0)
                    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (buffer.data())), written);
            }

            return {};
        }
    }

    juce::var echo (CoreJS_Api& api, const NativeArguments& args)
    {
        api.logLine (argText (args, 0));
        return true;
    }

    juce::var setProgress (CoreJS_Api& api, const NativeArguments& args)
    {
        // The detour through float cuts the value to single precision: 33.3 reaches the listener
        // as about 33.2999992.
        const auto percent = (double) (float) argDouble (args, 0);
        // The lambda refers to the local percent, so it has to run before this function returns.
        api.callApp ([&] (AppListener& l) { l.setProgress (percent); });
        return true;
    }

    juce::var quit (CoreJS_Api& api, const NativeArguments& args)
    {
        api.logLine ("quitting: " + argText (args, 0));

        // Without a handler the call leaves just its log line.
        if (api.requestQuit)
            api.requestQuit();

        return true;
    }

    juce::var abort (CoreJS_Api& api, const NativeArguments& args)
    {
        api.abortRun (argText (args, 0));
        return true;
    }

    juce::var sleepMs (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto milliseconds = argInt (args, 0);
        // A fixed end time keeps late wake-ups from adding up over the slices.
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        // Cancel, an abort, the end of the program and the end of a dialog
        // callback's time all cut the wait short.
        for (;;)
        {
            const auto remaining = end - juce::Time::getMillisecondCounterHiRes();

            // A wait of zero or less ends here on the first pass.
            if (remaining <= 0 || api.shouldStop())
                break;

            // Slices of at most 20 ms bound how late a stop is noticed. Rounding up turns a rest
            // of 0.3 ms into 1 ms, so the loop does not spin.
            juce::Thread::sleep (juce::jlimit (1, 20, (int) std::ceil (remaining)));
        }

        // The requested time, even when the wait was cut short.
        return milliseconds;
    }

    juce::var isCanceled (CoreJS_Api& api, const NativeArguments&)
    {
        return api.shouldExit();
    }

    juce::var getCurrentEpoch (CoreJS_Api&, const NativeArguments&)
    {
        return (juce::int64) (juce::Time::currentTimeMillis() / 1000);
    }

    juce::var epochToISO8601 (CoreJS_Api&, const NativeArguments& args)
    {
        // Held where the millisecond product still fits: a script may pass
        // 1e17 or 1e300, and the product would overflow.
        constexpr auto limit = std::numeric_limits<juce::int64>::max() / 1000;
        // The limit is 9223372036854775, whose product with 1000 still lies below the 64-bit
        // maximum.
        return juce::Time (juce::jlimit (-limit, limit, argInt64 (args, 0)) * 1000).toISO8601 (true);
    }

    juce::var ISO8601ToEpoch (CoreJS_Api&, const NativeArguments& args)
    {
        // The division drops milliseconds toward zero, so -1500 ms becomes -1.
        return (juce::int64) (juce::Time::fromISO8601 (argText (args, 0)).toMilliseconds() / 1000);
    }

    // An epoch or a duration that is no number in 64 bits (NaN, an infinity,
    // 1e308) is an invalid value: it gets an empty text, not the description
    // of a number it was held at.
    juce::var epochToFormatted (CoreJS_Api&, const NativeArguments& args)
    {
        if (isNumberBeyond64Bits (args, 0))
            return juce::String();

        return formatLocalTime (argInt64 (args, 0), argText (args, 1));
    }

    juce::var getTimeDescription (CoreJS_Api&, const NativeArguments& args)
    {
        if (isNumberBeyond64Bits (args, 0))
            return juce::String();

        return describeDuration (argDouble (args, 0));
    }

    juce::var getApproximateTimeDescription (CoreJS_Api&, const NativeArguments& args)
    {
        if (isNumberBeyond64Bits (args, 0))
            return juce::String();

        return describeApproximately (argDouble (args, 0));
    }

    // The remainders keep the sign: -90 gives min -1 and sec -30. 694861.5 gives 1 for weeks,
    // days, hours, min and sec, and 500 for ms; NaN gives zeros.
    juce::var getTimeComponents (CoreJS_Api&, const NativeArguments& args)
    {
        const auto x = argDouble (args, 0);
        auto* components = new juce::DynamicObject();
        components->setProperty ("weeks", truncate (x / 604800.0));
        components->setProperty ("days", truncate (x / 86400.0) % 7);
        components->setProperty ("hours", truncate (x / 3600.0) % 24);
        components->setProperty ("min", truncate (x / 60.0) % 60);
        components->setProperty ("sec", truncate (x) % 60);
        components->setProperty ("ms", truncate (x * 1000.0) % 1000);
        // The var takes over the reference-counted object, which has no owner until then.
        return juce::var (components);
    }
}
