// Output, progress, run control and the time natives, with a fixed time zone.

#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace script_testing;

namespace
{
    // A POSIX zone string counts its offset westwards, so -1 here means one hour east of UTC; the
    // angle brackets hold the zone's name, which contains a sign and digits.
    const char* const oneHourEast = "<+01>-1";

    class TimeNatives : public ::testing::Test
    {
    protected:
        void SetUp() override   { run.run(); }

        ScriptRun run { "function main() { }" };
    };
}

TEST_F (TimeNatives, EpochToIso8601FollowsTheLocalZone)
{
    {
        ScopedTimeZone zone ("UTC");
        EXPECT_EQ (run.call ("epochToISO8601", { 1700000000 }).toString(), "2023-11-14T22:13:20.000Z");
        EXPECT_EQ (run.call ("epochToISO8601", { 0 }).toString(), "1970-01-01T00:00:00.000Z");
    }
    {
        ScopedTimeZone zone (oneHourEast);
        EXPECT_EQ (run.call ("epochToISO8601", { 1700000000 }).toString(), "2023-11-14T23:13:20.000+01:00");
    }
}

TEST_F (TimeNatives, EpochToIso8601HoldsEpochsWhoseMillisecondsWouldOverflow)
{
    ScopedTimeZone zone ("UTC");
    // The largest signed 64-bit number is 9223372036854775807, so this is the last whole second
    // that can be multiplied by 1000 without overflow. Epochs beyond it, such as 1e17 or infinity,
    // are held at this limit, and -1e300 is held at its negative.
    const auto largest = run.call ("epochToISO8601", { (juce::int64) 9223372036854775LL }).toString();
    const auto lowest = run.call ("epochToISO8601", { (juce::int64) -9223372036854775LL }).toString();
    ASSERT_GT (largest.upToFirstOccurrenceOf ("-", false, false).getLargeIntValue(), 200'000'000);

    struct Case { juce::var epoch; juce::String expected; };
    const Case cases[] = {
        { 1e17, largest }, { 1e300, largest }, { std::numeric_limits<double>::infinity(), largest },
        { (juce::int64) std::numeric_limits<juce::int64>::max(), largest },
        { -1e300, lowest }, { std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00.000Z" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (run.call ("epochToISO8601", { c.epoch }).toString(), c.expected) << c.epoch.toString();
}

TEST_F (TimeNatives, Iso8601ToEpoch)
{
    struct Case { const char* text; juce::int64 epoch; };
    // An offset is subtracted: 10 seconds at +01:00 is 10 - 3600 = -3590. A fraction is cut off,
    // not rounded, and text that cannot be read gives 0, which a script cannot tell from the start
    // of the epoch.
    const Case cases[] = {
        { "1970-01-01T00:00:10Z", 10 },
        { "1970-01-01T00:00:10+01:00", -3590 },
        { "19700102", 86400 },                   // no dividers, no time: UTC
        { "1970-01-02 00:00:00", 0 },            // a blank in place of 'T'
        { "2023-11-14T22:13:20.999Z", 1700000000 },
        { "word", 0 },
        { "", 0 },
    };

    // Both zones must give the same numbers. If "19700102" were read as local time, the eastern
    // zone would give 82800 in place of 86400.
    for (auto* zone : { "UTC", oneHourEast })
    {
        ScopedTimeZone scoped (zone);

        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.text) + " in " + zone);
            const auto value = run.call ("ISO8601ToEpoch", { c.text });
            EXPECT_TRUE (value.isInt64());
            EXPECT_EQ ((juce::int64) value, c.epoch);
        }
    }
}

TEST_F (TimeNatives, EpochToFormatted)
{
    struct Case { const char* zone; juce::int64 epoch; const char* format; const char* text; };
    // A year past 9999 or below 0 gives an empty text, while the day before the epoch is formatted
    // as usual. In the last case the broken-down time stays zeroed, and because its year field
    // counts from 1900, "%Y" prints 1900.
    const Case cases[] = {
        { "UTC", 1700000000, "%Y-%m-%d %H:%M:%S", "2023-11-14 22:13:20" },
        { oneHourEast, 1700000000, "%Y-%m-%d %H:%M:%S", "2023-11-14 23:13:20" },
        { "UTC", 1700000000, "%A, %d %B %Y", "Tuesday, 14 November 2023" },
        { "UTC", 1700000000, "week %U, day %j", "week 46, day 318" },
        { "UTC", 1700000000, "", "" },
        { "UTC", 253402300800, "%Y", "" },                  // the year 10000
        { "UTC", -70000000000, "%Y", "" },                  // a year before 0
        { "UTC", -86400, "%Y-%m-%d", "1969-12-31" },
        { "UTC", (juce::int64) 1 << 62, "%Y", "1900" },    // the conversion fails: zero fields
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format) + " at " + juce::String (c.epoch));
        ScopedTimeZone zone (c.zone);
        EXPECT_EQ (run.call ("epochToFormatted", { c.epoch, c.format }).toString(), juce::String (c.text));
    }
}

TEST_F (TimeNatives, MalformedFormatsGiveATextAndReturn)
{
    ScopedTimeZone zone ("UTC");

    for (auto* format : { "%", "%Q", "%E", "abc %", "%%", "%5" })
    {
        SCOPED_TRACE (format);
        // The text for an unknown or cut-off conversion depends on the C library, so the type
        // alone is checked.
        EXPECT_TRUE (run.call ("epochToFormatted", { 1700000000, format }).isString());
    }

    // The formatter cannot tell a full buffer from an empty output, so the
    // buffer grows only so far: an output no buffer holds gives "".
    EXPECT_EQ (run.call ("epochToFormatted", { 1700000000, juce::String::repeatedString ("%c", 50000) }).toString(), "");
}

TEST_F (TimeNatives, TimeDescriptions)
{
    struct Case { double seconds; const char* exact; const char* approximate; };
    // The exact text names at most the two largest units that are not zero, so 3661 seconds lose
    // their last second, and a week and an hour skip the days. The approximate text names one
    // unit, rounded down: ten days are still told as 240 hours, two weeks as weeks. Its "< 1 sec"
    // covers exactly 1 second and the negative span, where the exact text puts one sign in front.
    const Case cases[] = {
        { 0, "", "< 1 sec" },
        { 0.5, "500 ms", "< 1 sec" },
        { 1, "1 sec", "< 1 sec" },
        { 1.5, "1 sec", "1 sec" },
        { 59, "59 secs", "59 secs" },
        { 61, "1 min 1 sec", "1 min" },
        { 120, "2 mins", "2 mins" },
        { 3600, "1 hr", "1 hr" },
        { 3661, "1 hr 1 min", "1 hr" },
        { 7200, "2 hrs", "2 hrs" },
        { 864000, "1 week 3 days", "240 hrs" },                 // ten days: no day step
        { 604800 + 86400 + 3600, "1 week 1 day", "193 hrs" },
        { 604800 + 3600, "1 week 1 hr", "169 hrs" },
        { 1209600, "2 weeks", "2 weeks" },
        { 9 * 604800.0, "9 weeks", "2 months" },
        { 53 * 604800.0, "53 weeks", "1 year" },
        { -90, "-1 min 30 secs", "< 1 sec" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (run.call ("getTimeDescription", { c.seconds }).toString(), juce::String (c.exact));
        EXPECT_EQ (run.call ("getApproximateTimeDescription", { c.seconds }).toString(), juce::String (c.approximate));
    }
}

TEST_F (TimeNatives, TimeComponents)
{
    struct Case { double seconds; const char* components; };
    // The non-zero parts of a negative span carry the sign, so -61 becomes -1 minute and -1
    // second. Weeks are the largest part and are not folded into months. The JSON text is
    // compared, so the order of the keys counts too.
    const Case cases[] = {
        { 86400 + 3600 + 60 + 1.5, R"({"weeks": 0, "days": 1, "hours": 1, "min": 1, "sec": 1, "ms": 500})" },
        { -61, R"({"weeks": 0, "days": 0, "hours": 0, "min": -1, "sec": -1, "ms": 0})" },
        { 15 * 604800.0 + 2 * 86400, R"({"weeks": 15, "days": 2, "hours": 0, "min": 0, "sec": 0, "ms": 0})" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (json (run.call ("getTimeComponents", { c.seconds })), juce::String (c.components));
    }
}

TEST_F (TimeNatives, CurrentEpochIsWholeSeconds)
{
    // The clock is read on both sides of the call, because the second may change in between; the
    // result has to lie within the two readings.
    const auto before = juce::Time::currentTimeMillis() / 1000;
    const auto value = run.call ("getCurrentEpoch");
    const auto after = juce::Time::currentTimeMillis() / 1000;

    ASSERT_TRUE (value.isInt64());
    EXPECT_GE ((juce::int64) value, before);
    EXPECT_LE ((juce::int64) value, after);
}

TEST_F (TimeNatives, SleepReturnsItsArgumentAndWaits)
{
    // No wait: a count read as unsigned would sleep for weeks, and the
    // test's time-out ends that.
    for (const int milliseconds : { 0, -5 })
        EXPECT_EQ ((int) run.call ("sleepMs", { milliseconds }), milliseconds);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ ((int) run.call ("sleepMs", { 60 }), 60);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 59.0);
}

TEST (OutputNatives, EchoProgressAndQuitReachTheListeners)
{
    // A missing argument is logged as "undefined", an empty one as an empty line. quit logs its
    // message and asks the jobs to stop but does not end the script, so the last echo still
    // arrives.
    ScriptRun run ("function main() { echo(); echo(''); setProgress(50); setProgress(33.3333333333); quit('bye'); echo('still running'); }");
    run.run();

    const auto calls = run.app.getCalls();
    // The progress passes through a float on its way, so the second value is expected with float
    // precision.
    const juce::StringArray expected {
        "addLogLine(undefined)", "addLogLine()", "setProgress(50)",
        "setProgress(" + juce::String ((double) (float) 33.3333333333) + ")",
        "addLogLine(quitting: bye)", "stopAllJobs()", "addLogLine(still running)"
    };

    // Other calls may be recorded before the script's own, so the search finds where these begin;
    // from there they must follow without a gap.
    const auto first = calls.indexOf (expected[0]);
    ASSERT_GE (first, 0);

    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (calls[first + i], expected[i]);
}
