// Measures what the script host adds to the interpreter: the same script loop
// of api.call round trips, and the same callback evaluations, once through a
// script job and once through a bare juce::JavascriptEngine whose "api" object
// does the native's work directly. Prints microseconds per operation and the
// host's ratio over the bare engine; exits with 1 when a ratio reaches 2.

#include "script/CoreJS.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{
    constexpr int callsPerLoop = 20000;
    constexpr int evaluations = 20000;
    constexpr int rounds = 7;

    const char* const loopCode =
        "function loop(n) { var r; for (var i = 0; i < n; ++i) r = api.call(callptr, apiptr, 'trimString', ' x '); return r; }\r\n"
        "function cb(x) { return x; }\r\n";

    double millisecondsOf (const std::function<void()>& work)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        work();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    /** The same loop and the same callback, either in a script job or in a bare
        interpreter whose "api" does the native's work itself. */
    struct Subject
    {
        std::function<void (const juce::String&)> evaluate;
        double bestCall = 1.0e300, bestCallback = 1.0e300;   // milliseconds per round

        void measureRound()
        {
            bestCall = std::min (bestCall, millisecondsOf ([this] { evaluate ("loop(" + juce::String (callsPerLoop) + ")"); }));
            bestCallback = std::min (bestCallback, millisecondsOf ([this]
            {
                for (int i = 0; i < evaluations; ++i)
                    evaluate ("cb(1)");
            }));
        }

        double microsecondsPerCall() const      { return bestCall * 1000.0 / callsPerLoop; }
        double microsecondsPerCallback() const  { return bestCallback * 1000.0 / evaluations; }
    };
}

int main()
{
    juce::JavascriptEngine engine;
    engine.maximumExecutionTime = juce::RelativeTime::seconds (3600.0);

    auto* api = new juce::DynamicObject();
    api->setMethod ("call", [] (const juce::var::NativeFunctionArgs& args) -> juce::var
    {
        return args.numArguments > 3 ? args.arguments[3].toString().trim() : juce::String();
    });
    engine.registerNativeObject ("api", api);

    if (const auto defined = engine.execute (juce::String ("var callptr='c'; var apiptr='j';\r\n") + loopCode); defined.failed())
    {
        std::printf ("bare engine: %s\n", defined.getErrorMessage().toRawUTF8());
        return 2;
    }

    CoreJS job (juce::String ("header={\n\"title\": \"bench\"\n};\r\n") + loopCode + "function main() { }\r\n",
                "{}", "{}", R"({"flavour": true})", 1, false, "main");
    job.runJob();

    Subject bare { [&] (const juce::String& code) { engine.evaluate (code); } };
    Subject host { [&] (const juce::String& code) { juce::var result; job.evaluate (code, result); } };

    // Rounds alternate, so that a busy moment of the machine hits both alike.
    for (int round = 0; round < rounds; ++round)
    {
        bare.measureRound();
        host.measureRound();
    }

    const auto callRatio = host.microsecondsPerCall() / bare.microsecondsPerCall();
    const auto callbackRatio = host.microsecondsPerCallback() / bare.microsecondsPerCallback();

    std::printf ("api.call round trip:  host %.3f us, bare engine %.3f us, ratio %.2f\n",
                 host.microsecondsPerCall(), bare.microsecondsPerCall(), callRatio);
    std::printf ("callback evaluation:  host %.3f us, bare engine %.3f us, ratio %.2f\n",
                 host.microsecondsPerCallback(), bare.microsecondsPerCallback(), callbackRatio);
    std::printf ("target: ratio below 2.00\n");

    return callRatio < 2.0 && callbackRatio < 2.0 ? 0 : 1;
}
