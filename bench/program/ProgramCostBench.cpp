// What the whole program costs beyond its level engine, in one process run.
//
//   korvantix_bench_program [--seconds N] [--rounds N] [--folder PATH]
//
// Needs a display (run it under xvfb-run). Writes N seconds (default one
// hour) of 48 kHz stereo 16-bit WAV at -23 LUFS, then measures in CPU seconds
// of the whole process (every thread: the message thread, the job's worker,
// the framework's own):
//   - the engine alone: "levelFileAnalyse" of the file, as the recipe calls it;
//   - the program: the application with its window and the default package's
//     "EBU R128" check run on the file, from the start of the run to its end;
//   - the same run with no files in the list (the empty run), whose cost is
//     the program's own around any run.
// The figure is (program - empty run) / engine alone. Each is the least of
// the rounds. Nothing is sent anywhere: the servers are a closed port.
#include "app/KorvantixApplication.h"
#include "audio/LevelEngine.h"
#include "bench/support/ToolRuns.h"
#include "script/NativeArguments.h"
#include "ui/InterfaceUserListener.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
    constexpr int rate = 48000;

    /** A 997 Hz tone in both channels at -23 LUFS: inside the check's target,
        so the run asks no question at its end. */
    bool writeTone (const juce::File& file, double seconds)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));

        if (writer == nullptr)
            return false;

        const auto amplitude = std::pow (10.0, -23.0 / 20.0);
        const auto total = (juce::int64) (seconds * rate);
        juce::AudioBuffer<float> block (2, 48000);

        for (juce::int64 done = 0; done < total;)
        {
            const auto count = (int) juce::jmin ((juce::int64) block.getNumSamples(), total - done);

            for (int i = 0; i < count; ++i)
            {
                const auto value = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * (double) (done + i) / rate));
                block.setSample (0, i, value);
                block.setSample (1, i, value);
            }

            if (! writer->writeFromAudioSampleBuffer (block, 0, count))
                return false;

            done += count;
        }

        return true;
    }

    /** Sees what the application tells its main views: the run's end, and a
        dialog (which would wait for an answer that never comes). */
    struct RunProbe : public InterfaceUserListener
    {
        void addLogLine (const juce::String& text) override
        {
            if (text.endsWith ("recipe finished"))
                ++finished;
        }

        void dialogOpened() override    { dialogs = true; }

        std::atomic<int> finished { 0 };
        std::atomic<bool> dialogs { false };
    };

    bool runLoopUntil (const std::function<bool()>& done, double timeoutSeconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;

        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        return true;
    }

    double engineAlone (const juce::File& file)
    {
        LevelEngine engine;
        auto options = juce::var (new juce::DynamicObject());
        options.getDynamicObject()->setProperty ("AdjustTargetType", "LUFS");
        options.getDynamicObject()->setProperty ("AdjustTargetLevel", -23);
        options.getDynamicObject()->setProperty ("DialogGate", false);

        juce::Array<juce::var> all { juce::var(), juce::var(), juce::var ("levelFileAnalyse"), file.getFullPathName(), options };
        juce::var result;
        const auto start = bench::cpuSeconds (RUSAGE_SELF);
        engine.dispatch (NativeArguments (juce::var(), all.getRawDataPointer(), all.size()), result);
        const auto spent = bench::cpuSeconds (RUSAGE_SELF) - start;

        std::printf ("  engine alone: %.2f LUFS in %.2f s\n", (double) result["LUFS"], spent);
        return result.isObject() ? spent : -1.0;
    }

    /** One run of the check's main, with the file in the list or none. */
    double programRun (KorvantixApplication& app, RunProbe& probe, const juce::File& recipe, const juce::File& file, bool withFile)
    {
        app.removeAllFiles();

        if (withFile)
            app.addFiles (juce::StringArray (file.getFullPathName()));

        app.selectRecipe (recipe.getFullPathName(), true);

        // The list takes the files on its timer.
        runLoopUntil ([] { return false; }, 0.5);

        const auto before = probe.finished.load();
        const auto start = bench::cpuSeconds (RUSAGE_SELF);
        app.runMainFunction();

        if (! runLoopUntil ([&] { return probe.finished.load() > before || probe.dialogs.load(); }, 3600.0) || probe.dialogs.load())
        {
            std::printf ("  the run did not end by itself (a dialog opened): no figure\n");
            return -1.0;
        }

        const auto spent = bench::cpuSeconds (RUSAGE_SELF) - start;
        std::printf ("  program, %s: %.2f s\n", withFile ? "the file" : "no files", spent);
        return spent;
    }
}

int main (int argc, char** argv)
{
    double seconds = 3600.0;
    int rounds = 1;
    const juce::File memory ("/dev/shm");
    auto folder = (memory.isDirectory() ? memory : juce::File::getSpecialLocation (juce::File::tempDirectory))
                      .getChildFile ("korvantix-program-bench");

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--seconds")      seconds = juce::jmax (1.0, value.getDoubleValue());
        else if (option == "--rounds")  rounds = juce::jmax (1, value.getIntValue());
        else if (option == "--folder")  folder = juce::File (value);
    }

    folder.deleteRecursively();
    folder.createDirectory();
    const auto home = folder.getChildFile ("home");
    home.createDirectory();

    // A home of its own, and servers that do not answer: the program starts
    // offline at once and writes nothing of the user's.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    setenv ("KORVANTIX_SERVICE_SERVER", "http://127.0.0.1:9", 1);
    setenv ("KORVANTIX_WEB_SITE", "http://127.0.0.1:9", 1);

    const auto file = folder.getChildFile ("hour.wav");
    std::printf ("writing %.0f s of 48 kHz stereo to %s\n", seconds, file.getFullPathName().toRawUTF8());

    if (! writeTone (file, seconds))
    {
        std::printf ("the file could not be written\n");
        return 1;
    }

    int status = 0;

    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

        auto app = std::make_unique<KorvantixApplication>();
        app->initialise ({});
        RunProbe probe;
        app->mainViews.add (&probe);

        const auto recipe = home.getChildFile (".config/korvantix.app_data/recipes/ebu-r128.recipe");

        // The first start installs the default package on the timer.
        if (! runLoopUntil ([&] { juce::String hash; app->getSetting ("recipe_package_hash", hash); return hash.isNotEmpty() && recipe.existsAsFile(); }, 300.0))
        {
            std::printf ("the default recipes were not installed\n");
            status = 1;
        }
        else
        {
            double engine = 1.0e300, program = 1.0e300, empty = 1.0e300;

            for (int round = 0; round < rounds && status == 0; ++round)
            {
                std::printf ("round %d\n", round + 1);
                const auto e = engineAlone (file);
                const auto p0 = programRun (*app, probe, recipe, file, false);
                const auto p = programRun (*app, probe, recipe, file, true);

                if (e <= 0 || p0 < 0 || p < 0)
                {
                    status = 1;
                    break;
                }

                engine = juce::jmin (engine, e);
                empty = juce::jmin (empty, p0);
                program = juce::jmin (program, p);
            }

            if (status == 0)
                std::printf ("\n%.0f s of audio: engine alone %.2f s, program %.2f s less its empty run %.2f s: %.2fx the engine\n",
                             seconds, engine, program, empty, (program - empty) / engine);
        }

        app->mainViews.remove (&probe);
        app->shutdown();
        app.reset();
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    folder.deleteRecursively();
    return status;
}
