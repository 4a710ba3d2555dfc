/*
 * Makes test signals in memory, measures them with LoudnessMeter and moves them to and from audio
 * files. Audio is the value passed between the parts: sine and programme fill one, measure plays
 * one through a meter, writeWav stores one and readAudio returns one. Samples are interleaved
 * throughout, so channel c of frame f sits at f * channels + c. The generators depend on their
 * arguments alone, so a test that repeats a call with the same seed gets the same signal again.
 */
#pragma once

// Signals, reference measurements and small file helpers shared by the audio tests.

#include "audio/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testsignals
{
    constexpr double pi = 3.14159265358979323846;

    // Dividing by 20 treats the value as an amplitude ratio: 0 dB gives 1 and -6 dB gives about
    // 0.501.
    inline float fromDb (double dB)  { return (float) std::pow (10.0, dB / 20.0); }

    /** Interleaved audio with its layout. */
    struct Audio
    {
        int rate = 48000;
        int channels = 2;
        std::vector<float> samples;

        // A channel count of 0, which readAudio returns for a file it cannot open, counts as no
        // frames instead of dividing by zero.
        int64_t frames() const { return channels > 0 ? (int64_t) samples.size() / channels : 0; }
        // Neither rate nor channel count is compared, so both must match or the joined samples are
        // read with the wrong layout.
        void append (const Audio& other) { samples.insert (samples.end(), other.samples.begin(), other.samples.end()); }
    };

    /** A sine of the given peak level on every channel whose gain is not 0. */
    inline Audio sine (int rate, int channels, double seconds, double frequency, double peakDb,
                       double phase = 0.0, std::vector<float> channelGains = {})
    {
        Audio a { rate, channels, {} };
        const auto frames = (int64_t) std::llround (seconds * rate);
        const double amplitude = fromDb (peakDb);
        a.samples.resize ((size_t) (frames * channels));

        for (int64_t f = 0; f < frames; ++f)
        {
            const double v = amplitude * std::sin (2.0 * pi * frequency * (double) f / rate + phase);

            // An empty gain list means full level everywhere; any other list needs an entry for
            // each channel, because the index is not checked.
            for (int c = 0; c < channels; ++c)
                a.samples[(size_t) (f * channels + c)] = (float) (v * (channelGains.empty() ? 1.0f : channelGains[(size_t) c]));
        }

        return a;
    }

    /** Deterministic noise generator (xorshift). */
    struct Random
    {
        uint64_t state;
        // Xorshift never leaves a state of 0; the added 1 makes seed 0 start from state 1.
        explicit Random (uint64_t seed) : state (seed * 0x9e3779b97f4a7c15ull + 1) {}

        double uniform()   // [-1, 1)
        {
            state ^= state << 13; state ^= state >> 7; state ^= state << 17;
            // The top 53 bits fill a double exactly: dividing by 2^53 and doubling gives [0, 2),
            // and subtracting 1 centres it.
            return (double) (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
        }
    };

    /** Pink noise (three one-pole sections, about -3 dB per octave) whose
        level follows a slow random walk: a stand-in for programme material. */
    inline Audio programme (int rate, int channels, double seconds, double meanDb, double swingDb, uint64_t seed)
    {
        Audio a { rate, channels, {} };
        const auto frames = (int64_t) std::llround (seconds * rate);
        a.samples.resize ((size_t) (frames * channels));
        Random random (seed);
        // Three filter memories per channel, and a fresh noise value per channel below, keep the
        // channels from being copies of each other.
        std::vector<double> state ((size_t) channels * 3, 0.0);
        double levelDb = meanDb, targetDb = meanDb;
        const int64_t segment = rate / 2;

        for (int64_t f = 0; f < frames; ++f)
        {
            // A new target is drawn every half second, within swingDb of meanDb. It comes from the
            // same generator as the noise, so changing the channel count also changes the levels
            // drawn.
            if (f % segment == 0)
                targetDb = meanDb + swingDb * random.uniform();

            // Moves a small fraction of the way to the target on each frame, so the level glides
            // without clicks. At 48000 Hz the fraction is 1/2400, a time constant of 2400 frames
            // or 50 ms.
            levelDb += (targetDb - levelDb) * (20.0 / rate);
            const double gain = 0.25 * std::pow (10.0, levelDb / 20.0);

            for (int c = 0; c < channels; ++c)
            {
                const double white = random.uniform();
                double* s3 = state.data() + c * 3;
                s3[0] = 0.99765 * s3[0] + white * 0.0990460;
                s3[1] = 0.96300 * s3[1] + white * 0.2965164;
                s3[2] = 0.57000 * s3[2] + white * 1.0526913;
                a.samples[(size_t) (f * channels + c)] = (float) (gain * (s3[0] + s3[1] + s3[2] + white * 0.1848));
            }
        }

        return a;
    }

    /** What the meter reports for a signal fed in blocks of 1024 frames. */
    struct Measured
    {
        double integrated = 0, range = 0, samplePeakDb = 0, truePeakDb = 0, maxMomentary = 0, maxShortTerm = 0;
    };

    inline void feedMeter (LoudnessMeter& meter, const Audio& a)
    {
        std::vector<float> block ((size_t) (1024 * a.channels), 0.0f);
        const int64_t frames = a.frames();

        for (int64_t start = 0; start < frames; start += 1024)
        {
            // Clearing first pads the last block with silence: 2500 frames make two full blocks
            // and one of 452 frames followed by 572 silent ones.
            std::fill (block.begin(), block.end(), 0.0f);
            const int64_t n = std::min<int64_t> (1024, frames - start);
            std::copy (a.samples.begin() + start * a.channels, a.samples.begin() + (start + n) * a.channels, block.begin());
            meter.processBlock (block.data());
        }

        meter.finishAnalysis();
    }

    inline Measured measure (LoudnessMeter& meter, const Audio& a)
    {
        // The results are read only after feedMeter has ended the analysis. A caller may pass the
        // same meter again, as each call starts a new analysis.
        meter.startAnalysis();
        meter.prepare (a.channels, a.rate, 24);
        feedMeter (meter, a);

        Measured m;
        m.integrated = meter.getResult (LoudnessMeter::idLUFS);
        m.range = meter.getResult (LoudnessMeter::idLRA);
        m.samplePeakDb = meter.getResult (LoudnessMeter::idPeak);
        m.truePeakDb = meter.getResult (LoudnessMeter::idTruePeakHP);
        m.maxMomentary = meter.getResult (LoudnessMeter::idMaxMFS);
        m.maxShortTerm = meter.getResult (LoudnessMeter::idMaxSFS);
        return m;
    }

    inline Measured measure (const Audio& a)
    {
        LoudnessMeter meter;
        return measure (meter, a);
    }

    /** Writes a WAV file of the given bit depth. */
    inline bool writeWav (const juce::File& file, const Audio& a, int bits = 24)
    {
        // A FileOutputStream opens an existing file at its end, so an old file must go first or
        // the new one would be appended to it.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (stream->failedToOpen())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), a.rate, (unsigned) a.channels, bits, {}, 0));

        if (writer == nullptr)
            return false;

        // The writer owns the stream once it has been created; keeping it here as well would
        // delete it twice.
        stream.release();
        const int64_t frames = a.frames();
        // The buffer has at least one frame even for empty audio, which is then written as a file
        // without samples and counts as success.
        juce::AudioBuffer<float> buffer (a.channels, (int) std::max<int64_t> (1, frames));
        buffer.clear();

        for (int64_t f = 0; f < frames; ++f)
            for (int c = 0; c < a.channels; ++c)
                buffer.setSample (c, (int) f, a.samples[(size_t) (f * a.channels + c)]);

        return frames == 0 || writer->writeFromAudioSampleBuffer (buffer, 0, (int) frames);
    }

    /** Reads any registered format back as interleaved floats. */
    inline Audio readAudio (const juce::File& file, int* bitsPerSample = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Audio a { 0, 0, {} };

        if (reader == nullptr)
            return a;

        a.rate = (int) reader->sampleRate;
        a.channels = (int) reader->numChannels;

        if (bitsPerSample != nullptr)
            *bitsPerSample = (int) reader->bitsPerSample;

        const auto frames = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> buffer (a.channels, std::max (1, frames));
        reader->read (&buffer, 0, frames, 0, true, true);
        a.samples.resize ((size_t) frames * (size_t) a.channels);

        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < a.channels; ++c)
                a.samples[(size_t) (f * a.channels + c)] = buffer.getSample (c, f);

        return a;
    }
}
