// Times the level engine against libebur128 on the same programme, and its
// compressed readers against the standard decoders, in one run.
//
//   korvantix_bench_level [--seconds N] [--folder PATH] [--compressed-only]
//
// The files go to /dev/shm when it exists (so that the figures are the
// engine's, not the disk's), else to the temporary folder; --folder overrides.
//
// Generates N seconds (default one hour) of 48 kHz stereo programme-like audio
// in memory and as a WAV file, then times: libebur128 (integrated, range,
// sample and true peak), the engine's analysis with the dialogue gate off and
// on (all measurements, true peak at 8x), and "levelFileProcess" WAV to WAV
// with the limiter. Then ffmpeg encodes the programme as FLAC, Ogg Vorbis and
// MP3, and for each the engine's reader alone, "levelFileAnalyse" (read and
// measured) and the standard decoders (flac -t, oggdec, mpg123 -t, and ffmpeg
// decoding to nothing) are timed in CPU seconds. Prints the times and their
// ratios.
#include "audio/InputBlocks.h"
#include "audio/LevelEngine.h"
#include "audio/LoudnessMeter.h"
#include "audio/MeasuredReader.h"
#include "bench/support/ToolRuns.h"

#include <ebur128.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using bench::cpuSeconds;

    constexpr int rate = 48000;
    // writeWav splits the samples into exactly two planes, left and right, so this value cannot
    // change on its own.
    constexpr int channels = 2;
    constexpr int block = 1024;

    // Wall-clock time, used for the runs on the samples in memory and on the WAV file; the
    // comparison with command-line decoders uses CPU time instead.
    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    /** Pink noise under a slowly wandering level, with syllable-like bursts in
        some stretches and quiet passages in others. */
    std::vector<float> makeProgramme (double seconds)
    {
        const auto frames = (size_t) (seconds * rate);
        // Everything is held at once: the default hour is 172.8 million frames, about 1.4 GB of
        // floats.
        std::vector<float> samples (frames * channels);
        // A fixed seed makes the programme the same in each run, so figures can be compared. It
        // must not be zero, because the shifts and exclusive-ors would then give zero for ever.
        uint64_t state = 0x1234567u;
        auto uniform = [&state]
        {
            state ^= state << 13; state ^= state >> 7; state ^= state << 17;
            // Keeps the top 53 bits, which a double holds exactly, and scales them by 2 / 2^53,
            // giving values from -1 up to but not including 1.
            return (double) (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
        };

        // Filter state is kept per channel, so the two channels carry different noise under the
        // same gain.
        double pink[channels][3] = {};
        double level = -26.0, target = -26.0;
        const double pi = 3.14159265358979323846;

        for (size_t f = 0; f < frames; ++f)
        {
            // A new target between -34 and -18 dB is drawn every two seconds, starting with the
            // first frame.
            if (f % (size_t) (rate * 2) == 0)
                target = -26.0 + 8.0 * uniform();

            // Moves 4 / 48000 of the remaining distance per frame, a time constant of a quarter of
            // a second, so the level glides without clicks.
            level += (target - level) * (4.0 / rate);
            const double t = (double) f / rate;
            const bool talking = std::fmod (t, 60.0) < 25.0;
            // In the first 25 seconds of each minute the gain swings between 0.1 and 1.0 at 4.3
            // Hz; for the rest it follows the level alone.
            const double syllables = talking ? 0.55 + 0.45 * std::sin (2.0 * pi * 4.3 * t) : 1.0;
            const double gain = 0.25 * std::pow (10.0, level / 20.0) * syllables;

            for (int c = 0; c < channels; ++c)
            {
                const double white = uniform();
                // Three one-pole low-passes with staggered corners, added to some of the white
                // noise, approximate the falling spectrum of pink noise.
                pink[c][0] = 0.99765 * pink[c][0] + white * 0.0990460;
                pink[c][1] = 0.96300 * pink[c][1] + white * 0.2965164;
                pink[c][2] = 0.57000 * pink[c][2] + white * 1.0526913;
                samples[f * channels + (size_t) c] = (float) (gain * (pink[c][0] + pink[c][1] + pink[c][2] + white * 0.1848));
            }
        }

        return samples;
    }

    bool writeWav (const juce::File& file, const std::vector<float>& samples)
    {
        // A FileOutputStream opens an existing file at its end, so a file left by an earlier run
        // would be appended to.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (stream->failedToOpen())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, channels, 24, {}, 0));

        if (writer == nullptr)
            return false;

        // The writer owns the stream from its successful creation on. Releasing it any earlier
        // would leak it when no writer is made; not releasing it would delete it twice.
        stream.release();
        const size_t frames = samples.size() / channels;
        std::vector<float> left (65536), right (65536);

        for (size_t start = 0; start < frames; start += left.size())
        {
            // The last chunk may be shorter than 65536 frames. The writer takes one array per
            // channel, hence the split below.
            const size_t n = std::min (left.size(), frames - start);

            for (size_t i = 0; i < n; ++i)
            {
                left[i] = samples[(start + i) * channels];
                right[i] = samples[(start + i) * channels + 1];
            }

            const float* planes[] = { left.data(), right.data() };

            if (! writer->writeFromFloatArrays (planes, channels, (int) n))
                return false;
        }

        // Returning destroys the writer, which completes the WAV header and closes the file, so
        // the caller can read it at once.
        return true;
    }

    // The time covers creating and destroying the library's state as well as the measuring, but
    // not the printing. The loudness goes back through the reference. The peak shown is that of
    // channel 0, converted from a linear value to decibels.
    double timeReference (const std::vector<float>& samples, double& loudness)
    {
        const auto start = std::chrono::steady_clock::now();
        auto* state = ebur128_init (channels, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
        const size_t frames = samples.size() / channels;

        for (size_t f = 0; f < frames; f += block)
            ebur128_add_frames_float (state, samples.data() + f * channels, std::min<size_t> (block, frames - f));

        double range = 0, peak = 0, truePeak = 0;
        ebur128_loudness_global (state, &loudness);
        ebur128_loudness_range (state, &range);
        ebur128_sample_peak (state, 0, &peak);
        ebur128_true_peak (state, 0, &truePeak);
        ebur128_destroy (&state);
        const double elapsed = secondsSince (start);
        std::printf ("  libebur128: %.2f LUFS, LRA %.2f LU, true peak %.2f dBTP\n", loudness, range, 20.0 * std::log10 (truePeak));
        return elapsed;
    }

    double timeEngineAnalysis (const std::vector<float>& samples, bool dialogueGate)
    {
        // The meter is built before the clock starts, while its setup and final results fall
        // inside the timed part.
        LoudnessMeter meter;
        const auto start = std::chrono::steady_clock::now();
        meter.getCore().setDialogueGate (dialogueGate);
        meter.startAnalysis();
        meter.prepare (channels, rate, 24);
        const size_t frames = samples.size() / channels;
        std::vector<float> tail ((size_t) block * channels, 0.0f);

        for (size_t f = 0; f < frames; f += block)
        {
            // processBlock is given no length, so it must have a full block to read. Ten seconds
            // are 468 blocks and 768 frames; the rest goes through tail with 256 frames of
            // silence. The default hour divides evenly into 168750 blocks.
            if (frames - f >= (size_t) block)
            {
                meter.processBlock (samples.data() + f * channels);
            }
            else
            {
                std::fill (tail.begin(), tail.end(), 0.0f);
                std::memcpy (tail.data(), samples.data() + f * channels, (frames - f) * channels * sizeof (float));
                meter.processBlock (tail.data());
            }
        }

        meter.finishAnalysis();
        // Fetching the results belongs to the measured work, and storing them in a volatile keeps
        // the compiler from dropping the stores.
        volatile float sink = 0;

        for (int id = 0; id < LoudnessMeter::numIds; ++id)
            sink = meter.getResult (id);

        (void) sink;
        const double elapsed = secondsSince (start);
        std::printf ("  engine (dialogue gate %s): %.2f LUFS, LRA %.2f LU, true peak %.2f dBTP, dialogue %.1f %%\n",
                     dialogueGate ? "on" : "off", meter.getResult (LoudnessMeter::idLUFS), meter.getResult (LoudnessMeter::idLRA),
                     meter.getResult (LoudnessMeter::idTruePeakHP), meter.getResult (LoudnessMeter::idDialogPercentage));
        return elapsed;
    }

    juce::var callEngine (LevelEngine& engine, const char* name, juce::Array<juce::var> arguments)
    {
        // The name goes in third place, after two empty values, with the call's own arguments
        // behind it. The array is passed on by pointer and has to live until dispatch returns.
        juce::Array<juce::var> all { juce::var(), juce::var(), juce::var (name) };
        all.addArray (arguments);
        juce::var result;
        engine.dispatch (NativeArguments (juce::var(), all.getRawDataPointer(), all.size()), result);
        return result;
    }

    /** The engine's reader for the file, every block read and nothing measured. */
    double timeEngineRead (const juce::File& file, const char* container, juce::int64& frames)
    {
        // CPU time of the whole process, all its threads included, and opening the file counts
        // too. A failed open returns -1, which printRow shows as n/a, and leaves frames untouched.
        const double start = cpuSeconds (RUSAGE_SELF);
        juce::String error;
        auto reader = MeasuredReader::open (file, container, error);

        if (reader == nullptr)
        {
            std::printf ("  %s cannot be read: %s\n", file.getFileName().toRawUTF8(), error.toRawUTF8());
            return -1.0;
        }

        InputBlocks blocks (*reader, -1, block);

        while (blocks.next() > 0) {}

        frames = blocks.framesRead();
        return cpuSeconds (RUSAGE_SELF) - start;
    }

    // A negative time means the run failed. A reference of zero or less leaves out the ratio,
    // which the decoder rows use on purpose by passing 0.
    void printRow (const char* what, double seconds, double reference)
    {
        if (seconds < 0)
            std::printf ("  %-44s %8s\n", what, "n/a");
        else if (reference > 0)
            std::printf ("  %-44s %8.2f CPU s   ratio %.2f\n", what, seconds, seconds / reference);
        else
            std::printf ("  %-44s %8.2f CPU s\n", what, seconds);
    }

    /** Each compressed format: made from the WAV file by ffmpeg, then read
        by the engine and by the standard decoders. The ratios are the
        engine's time over the field's own decoder's (the first reference). */
    void timeCompressedReading (const juce::File& wav, const juce::File& folder, double seconds)
    {
        struct Format
        {
            const char* name;
            const char* extension;
            const char* container;
            std::vector<std::string> encoder;
            std::vector<std::string> decoder;    // the field's own command-line decoder, with its input last
        };

        const std::vector<Format> formats {
            { "FLAC", ".flac", "FLAC", { "-c:a", "flac" }, { "flac", "-t", "-s" } },
            { "Ogg Vorbis", ".ogg", "Ogg", { "-c:a", "libvorbis", "-q:a", "5" }, { "oggdec", "-Q", "-o", "/dev/null" } },
            { "MP3", ".mp3", "MP3", { "-c:a", "libmp3lame", "-b:a", "192k" }, { "mpg123", "-t", "-q" } },
        };

        for (const auto& format : formats)
        {
            const auto file = folder.getChildFile (juce::String ("programme") + format.extension);
            std::vector<std::string> encode { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.getFullPathName().toStdString() };
            // The codec options go between the input and the output name, because ffmpeg applies
            // options to the file that follows them.
            encode.insert (encode.end(), format.encoder.begin(), format.encoder.end());
            encode.push_back (file.getFullPathName().toStdString());

            std::printf ("\n%s, %.0f s of audio (encoding...)\n", format.name, seconds);

            // A negative time is taken as failure, such as an encoder this ffmpeg lacks; the other
            // formats still run.
            if (bench::timeTool (encode).cpu < 0)
            {
                std::printf ("  ffmpeg cannot make the %s file: skipped\n", format.name);
                continue;
            }

            auto decoder = format.decoder;
            decoder.push_back (file.getFullPathName().toStdString());
            const double own = bench::timeTool (decoder).cpu;
            const double ffmpeg = bench::timeTool ({ "ffmpeg", "-nostdin", "-v", "error", "-i", file.getFullPathName().toStdString(),
                                                     "-f", "null", "-" }).cpu;
            juce::int64 frames = 0;
            const double read = timeEngineRead (file, format.container, frames);

            // A fresh engine per format, built before the clock is read.
            LevelEngine engine;
            const double start = cpuSeconds (RUSAGE_SELF);
            const auto analysis = callEngine (engine, "levelFileAnalyse", { file.getFullPathName(), juce::var (new juce::DynamicObject()) });
            const double analysed = analysis.isObject() ? cpuSeconds (RUSAGE_SELF) - start : -1.0;
            // If the format's own decoder gives no time, ffmpeg's becomes the reference; if that
            // fails as well, the engine rows appear without a ratio.
            const double reference = own > 0 ? own : ffmpeg;

            std::printf ("  %.1f MB, %lld frames read by the engine, %.2f LUFS\n", (double) file.getSize() / 1.0e6,
                         (long long) frames, (double) analysis["LUFS"]);
            printRow ((std::string (format.decoder.front()) + " (the field's decoder)").c_str(), own, 0);
            printRow ("ffmpeg decoding to nothing", ffmpeg, 0);
            printRow ("engine reader alone", read, reference);
            printRow ("levelFileAnalyse (read and measured)", analysed, reference);
            // Removed before the next format is encoded, so that one compressed file at a time
            // takes up space, which in /dev/shm is memory.
            file.deleteFile();
        }
    }
}

int main (int argc, char** argv)
{
    double seconds = 3600.0;
    const juce::File memory ("/dev/shm");
    juce::File folder = (memory.isDirectory() ? memory : juce::File::getSpecialLocation (juce::File::tempDirectory))
                            .getChildFile ("korvantix-bench");

    bool compressedOnly = false;

    for (int i = 1; i < argc; ++i)
    {
        // Options that take a value are matched only when another argument follows; anything
        // unrecognised is ignored.
        if (std::strcmp (argv[i], "--compressed-only") == 0)
            compressedOnly = true;
        else if (i + 1 < argc && std::strcmp (argv[i], "--seconds") == 0)
            seconds = std::atof (argv[++i]);
        else if (i + 1 < argc && std::strcmp (argv[i], "--folder") == 0)
            folder = juce::File (argv[++i]);
    }

    folder.createDirectory();
    const auto input = folder.getChildFile ("programme.wav");
    const auto output = folder.getChildFile ("levelled.wav");

    std::printf ("generating %.0f s of 48 kHz stereo programme, files in %s\n", seconds, folder.getFullPathName().toRawUTF8());
    const auto samples = makeProgramme (seconds);

    if (! writeWav (input, samples))
    {
        std::printf ("cannot write %s\n", input.getFullPathName().toRawUTF8());
        return 1;
    }

    if (compressedOnly)
    {
        timeCompressedReading (input, folder, seconds);
        input.deleteFile();
        folder.deleteFile();
        return 0;
    }

    std::printf ("analysis of the samples in memory:\n");
    double loudness = 0;
    const double reference = timeReference (samples, loudness);
    const double gateOff = timeEngineAnalysis (samples, false);
    const double gateOn = timeEngineAnalysis (samples, true);

    std::printf ("level engine on the WAV file:\n");
    LevelEngine engine;
    // The object is reference counted and belongs to the var made from it in the call below, so
    // this raw pointer must not be used after that call.
    auto* options = new juce::DynamicObject();
    options->setProperty ("AdjustTargetType", "LUFS");
    options->setProperty ("AdjustTargetLevel", -14.0);
    auto start = std::chrono::steady_clock::now();
    const auto analysis = callEngine (engine, "levelFileAnalyse", { input.getFullPathName(), juce::var (options) });
    const double analyseFile = secondsSince (start);
    std::printf ("  levelFileAnalyse: %.2f LUFS, gain %.2f dB, limiting %s\n", (double) analysis["LUFS"],
                 (double) analysis["AdjustLevel_NoLimit"], (bool) analysis["NeedLimiting"] ? "yes" : "no");

    start = std::chrono::steady_clock::now();
    // The analysis result is the third argument, so levelFileAnalyse has to run first. Its time is
    // not part of processFile.
    const auto processed = callEngine (engine, "levelFileProcess", { input.getFullPathName(), output.getFullPathName(), analysis });
    const double processFile = secondsSince (start);

    // A failure is only reported here: the table below is still printed, and its processing row
    // then shows the time of the failed call.
    if (processed.hasProperty ("error"))
        std::printf ("  levelFileProcess failed: %s\n", processed["error"].toString().toRawUTF8());

    std::printf ("\ntimes for %.0f s of audio:\n", seconds);
    std::printf ("  libebur128 (I, LRA, sample peak, true peak)   %8.2f s\n", reference);
    // The ratio is engine time over libebur128 time, so lower is better: 10 s against 20 s gives
    // 0.5. The real-time figures below run the other way, as 3600 s handled in 12 s give 300x.
    std::printf ("  engine analysis, dialogue gate off            %8.2f s   ratio %.3f (target <= 0.5)\n", gateOff, gateOff / reference);
    std::printf ("  engine analysis, dialogue gate on             %8.2f s   ratio %.3f (target <= 0.7)\n", gateOn, gateOn / reference);
    std::printf ("  levelFileAnalyse from WAV (gate off)          %8.2f s   %.0fx real time\n", analyseFile, seconds / analyseFile);
    std::printf ("  levelFileProcess WAV to WAV with limiter      %8.2f s   %.0fx real time (target >= 300)\n", processFile, seconds / processFile);

    // The levelled file goes first to free its space, while the input stays because the encoders
    // read it.
    output.deleteFile();
    timeCompressedReading (input, folder, seconds);

    input.deleteFile();
    // A directory is deleted only when empty, so a --folder that holds other files remains.
    folder.deleteFile();
    return 0;
}
