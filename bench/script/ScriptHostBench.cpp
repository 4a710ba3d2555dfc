// Measures what the script host adds to the interpreter: the same script loop
// of api.call round trips, and the same callback evaluations, once through a
// script job and once through a bare juce::JavascriptEngine whose "api" object
// does the native's work directly. Prints microseconds per operation and the
// host's ratio over the bare engine; exits with 1 when a ratio reaches 2.
//
// Also the file boundary's cost per call: natives that do little besides
// asking it (deleting a file that is not there, making a folder that is),
// less the round trip of a native that asks nothing, in the same job and
// the same rounds, at the depth of the program's real data folder
// (<home>/.config/korvantix.app_data/output/<name>/file). The check judges
// the target's path and then the folder it opened by what it is: in the
// run's folder at once, in a folder below it by a walk up to it. Exits
// with 1 when that passes 20 microseconds.

#include "bench/support/RunFolders.h"
#include "script/CoreJS.h"

#include <algorithm>
#include <cstdlib>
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

    const char* const boundaryCode =
        "function loopNative(n, name, path) { var r; for (var i = 0; i < n; ++i) r = api.call(callptr, apiptr, name, path); return r; }\r\n";

    constexpr int boundaryCalls = 2000;
    constexpr double boundaryTargetMicroseconds = 20.0;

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

    // The run's folders where the program really has them: the check's
    // cost grows with their depth.
    bench::RunFolders folders ("kx-bench");
    const auto& output = folders.output;
    output.getChildFile ("sub").createDirectory();

    CoreJS job (juce::String ("header={\n\"title\": \"bench\"\n};\r\n") + loopCode + boundaryCode + "function main() { }\r\n",
                folders.asJson(), "{}", R"({"flavour": true})", 1, false, "main");
    job.apiState.appListeners.add (&folders.application);
    job.runJob();

    Subject bare { [&] (const juce::String& code) { engine.evaluate (code); } };
    Subject host { [&] (const juce::String& code) { juce::var result; job.evaluate (code, result); } };

    // Rounds alternate, so that a busy moment of the machine hits both alike.
    for (int round = 0; round < rounds; ++round)
    {
        bare.measureRound();
        host.measureRound();
    }

    // Each native once per round, the bare round trip in the same rounds.
    struct BoundaryCall { const char* name; juce::String path; double best = 1.0e300; };
    BoundaryCall boundaryCallsMeasured[] {
        { "trimString", " x " },
        { "deletefile", output.getChildFile ("missing.txt").getFullPathName() },
        { "deletefile", output.getChildFile ("missing/below/missing.txt").getFullPathName() },
        { "deletefile", output.getChildFile ("sub/missing.txt").getFullPathName() },
        { "makeFolder", output.getFullPathName() },
    };

    for (int round = 0; round < rounds; ++round)
    {
        for (auto& call : boundaryCallsMeasured)
        {
            const auto code = "loopNative(" + juce::String (boundaryCalls) + ", '" + call.name + "', "
                              + juce::JSON::toString (call.path) + ")";
            call.best = std::min (call.best, millisecondsOf ([&] { juce::var result; job.evaluate (code, result); }));
        }
    }

    const auto perCall = [] (const BoundaryCall& call) { return call.best * 1000.0 / boundaryCalls; };
    const auto roundTrip = perCall (boundaryCallsMeasured[0]);
    double worstCheck = 0.0;

    for (const auto& call : boundaryCallsMeasured)
    {
        if (&call == &boundaryCallsMeasured[0])
            continue;

        const auto check = perCall (call) - roundTrip;
        worstCheck = std::max (worstCheck, check);
        std::printf ("file boundary, %s:  %.3f us a call, of which the check %.3f us\n", call.name, perCall (call), check);
    }

    std::printf ("target: the check at most %.0f us\n", boundaryTargetMicroseconds);

    const auto callRatio = host.microsecondsPerCall() / bare.microsecondsPerCall();
    const auto callbackRatio = host.microsecondsPerCallback() / bare.microsecondsPerCallback();

    std::printf ("api.call round trip:  host %.3f us, bare engine %.3f us, ratio %.2f\n",
                 host.microsecondsPerCall(), bare.microsecondsPerCall(), callRatio);
    std::printf ("callback evaluation:  host %.3f us, bare engine %.3f us, ratio %.2f\n",
                 host.microsecondsPerCallback(), bare.microsecondsPerCallback(), callbackRatio);
    std::printf ("target: ratio below 2.00\n");

    return callRatio < 2.0 && callbackRatio < 2.0 && worstCheck <= boundaryTargetMicroseconds ? 0 : 1;
}
