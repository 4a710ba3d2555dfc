// The "global_var" store near its size cap (58 MB of UTF-16), in two shapes:
// many entries of a few thousand characters, and a few entries of millions.
// For each it measures, through the script host and the real store files:
//   - one getGlobalVar and one setGlobalVar (best of three), each as a ratio
//     over one plain parse of the same file (read, decode, juce::JSON::parse)
//     measured in the same run;
//   - the longest stall of the message thread while a recipe on a worker
//     sets variables with the settings view open and built (an existing one
//     three times; then a new one): the longest gap between two ticks of a
//     10 ms timer, until the view has applied every change.
// Prints milliseconds and ratios. Run by hand from build/bench/.

#include "app/NamedStores.h"
#include "script/CoreJS.h"
#include "ui/InterfaceUser.h"
#include "ui/SettingsComponent.h"
#include "ui/TNLookAndFeel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace
{
    constexpr size_t targetFileBytes = 58u * 1000u * 1000u;

    double millisecondsOf (const std::function<void()>& work)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        work();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    double bestOf (int rounds, const std::function<void()>& work)
    {
        double best = 1.0e300;

        for (int round = 0; round < rounds; ++round)
            best = std::min (best, millisecondsOf (work));

        return best;
    }

    /** The application's part in a store change: the store writes, then the
        main views are told, as the application does it. */
    struct StoreApp : public AppListener
    {
        explicit StoreApp (const juce::File& data)
            : stores ([data] { return data; }, [] (const juce::String& line) { std::printf ("  log: %s\n", line.substring (0, 200).toRawUTF8()); })
        {
        }

        void setStoreValue (const juce::String& store, const juce::String& key, const juce::String& value, bool* written) override
        {
            NamedStores::Change change;
            tell (stores.setValue (store, key, value, &change), written, change);
        }

        void removeStoreValue (const juce::String& store, const juce::String& key, bool* written) override
        {
            NamedStores::Change change;
            tell (stores.removeValue (store, key, &change), written, change);
        }

        void tell (bool ok, bool* written, const NamedStores::Change& change)
        {
            if (written != nullptr)
                *written = ok;

            if (ok && view != nullptr)
                view->refreshSettings (change);
        }

        void getStoreValue (const juce::String& store, const juce::String& key, juce::String& out) override  { stores.getValue (store, key, out); }
        void getStoreEntries (const juce::String& store, juce::NamedValueSet& out) override                  { stores.getEntries (store, out); }

        NamedStores stores;
        InterfaceUserListener* view = nullptr;
    };

    struct Shape
    {
        const char* name;
        int entries;
    };

    /** Writes the store file in the store's own format: the framework's
        multi-line JSON as UTF-16 with its byte-order mark and CR LF. */
    size_t writeStore (const juce::File& file, const Shape& shape)
    {
        const auto perEntry = (int) (targetFileBytes / 2 / (size_t) shape.entries) - 24;
        juce::DynamicObject::Ptr object (new juce::DynamicObject());

        for (int i = 0; i < shape.entries; ++i)
        {
            const auto unit = "result " + juce::String (i) + ": integrated -23.0 LUFS, range 6.2 LU; ";
            object->setProperty ("entry_" + juce::String (i).paddedLeft ('0', 6),
                                 juce::String::repeatedString (unit, perEntry / unit.length() + 1).substring (0, perEntry));
        }

        juce::MemoryOutputStream bytes;
        bytes.writeText (juce::JSON::toString (juce::var (object.get()), false, 15), true, true, "\r\n");
        file.replaceWithData (bytes.getData(), bytes.getDataSize());
        return bytes.getDataSize();
    }

    const char* const recipe =
        "header={\n\"title\": \"store bench\"\n};\r\n"
        "function gg(k) { return api.call(callptr, apiptr, 'getGlobalVar', k).length; }\r\n"
        "function sg(k, v) { return api.call(callptr, apiptr, 'setGlobalVar', k, v); }\r\n"
        "function main() { }\r\n";

    /** A recipe run whose calls are evaluated on a thread of their own, as the
        pool worker runs recipe code. */
    struct Run
    {
        explicit Run (StoreApp& app)
            : job (recipe, "{}", "{}", R"({"flavour": true})", 1, false, "main")
        {
            job.appListeners.add (&app);
            job.apiState.appListeners.add (&app);
            job.runJob();
        }

        juce::var evaluate (const juce::String& code)
        {
            juce::var result;
            std::thread worker ([&] { job.evaluate (code, result); });
            worker.join();
            return result;
        }

        CoreJS job;
    };

    /** The longest gap between two ticks of a 10 ms timer on the message thread. */
    struct StallMeter : private juce::Timer
    {
        StallMeter()             { last = juce::Time::getMillisecondCounterHiRes(); startTimer (10); }
        ~StallMeter() override   { stopTimer(); }

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            longest = std::max (longest, now - last);
            last = now;
        }

        double last = 0.0, longest = 0.0;
    };

    void runLoopUntil (const std::function<bool()>& done)
    {
        while (! done())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    void measure (const Shape& shape, const juce::File& data)
    {
        data.deleteRecursively();
        data.createDirectory();
        const auto file = data.getChildFile ("global_var.json");
        const auto size = writeStore (file, shape);
        std::printf ("%s: %d entries, %.1f MB\n", shape.name, shape.entries, (double) size / 1.0e6);
        std::fflush (stdout);

        const auto parse = bestOf (3, [&]
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            juce::var parsed;
            juce::JSON::parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), parsed);
        });

        StoreApp app (data);
        Run run (app);
        const auto middle = "entry_" + juce::String (shape.entries / 2).paddedLeft ('0', 6);
        const auto value = "'" + juce::String::repeatedString ("v", 1000) + "'";

        const auto get = bestOf (3, [&] { run.evaluate ("gg('" + middle + "')"); });
        const auto set = bestOf (3, [&] { run.evaluate ("sg('" + middle + "', " + value + ")"); });

        std::printf ("  one parse of the file (reference)  %9.1f ms\n", parse);
        std::printf ("  getGlobalVar                       %9.1f ms   %5.2f parses\n", get, get / parse);
        std::printf ("  setGlobalVar                       %9.1f ms   %5.2f parses\n", set, set / parse);
        std::fflush (stdout);

        // The settings view open in the main view, built from the stores.
        InterfaceUser mainView;
        mainView.setSize (900, 700);
        mainView.setVisible (true);     // as its window shows it
        mainView.addApplicationListener (&app);
        mainView.setViewState (1, true);
        auto& settings = mainView.getSettingsView();

        const auto firstBuild = millisecondsOf ([&] { runLoopUntil ([&] { return settings.getNumBuilds() > 0; }); });
        std::printf ("  first build of the settings view   %9.1f ms\n", firstBuild);
        std::fflush (stdout);

        // A recipe changes a variable three times, then adds one, each time
        // until the view has shown it. The reference: the same changes told
        // to no view, which leaves the message thread only its own delays on
        // this machine.
        struct Phase { const char* name; bool toldToTheView; juce::StringArray calls; };
        const juce::StringArray changes { "sg('" + middle + "', 'changed 1')", "sg('" + middle + "', 'changed 2')", "sg('" + middle + "', 'changed 3')" };
        const Phase phases[] {
            { "changes a variable, no view told (reference)", false, changes },
            { "changes a variable",                           true,  changes },
            { "adds a variable",                              true,  { "sg('added_by_the_recipe', 'new')" } },
        };

        for (const auto& phase : phases)
        {
            app.view = phase.toldToTheView ? &mainView : nullptr;
            std::atomic<bool> recipeDone { false };
            StallMeter meter;

            std::thread recipeThread ([&]
            {
                for (auto& call : phase.calls)
                {
                    juce::var result;
                    run.job.evaluate (call, result);
                }

                recipeDone = true;
            });

            runLoopUntil ([&] { return recipeDone.load() && settings.getNumPendingChanges() == 0 && settings.getNumRebuildRequests() == 0; });
            recipeThread.join();

            std::printf ("  longest stall while a recipe %s: %.1f ms\n", phase.name, meter.longest);
            std::fflush (stdout);
        }

        app.view = nullptr;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TNLookAndFeel lookAndFeel;
    lookAndFeel.applyPalette();
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    const Shape shapes[] { { "many entries", 20000 }, { "few large entries", 4 } };
    const auto only = argc > 1 ? juce::String (argv[1]) : juce::String();
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kx-store-bench", {});

    for (const auto& shape : shapes)
        if (only.isEmpty() || juce::String (shape.name).startsWith (only))
            measure (shape, data);

    data.deleteRecursively();
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    return 0;
}
