#pragma once

// Running the default package's recipes as the program runs a built-in
// publisher's recipe, on media made at test time, and judging what they
// write with tools of their own: libebur128 for every level, ffprobe for
// every stream.

#include "script/CoreJS.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"

#include <memory>

namespace recipe_runs
{
    /** The recipe's text as the program carries it, or the empty text. */
    juce::String packagedRecipe (const juce::String& name);

    /** The names of the recipes the program carries, in the package's order. */
    juce::StringArray packagedRecipeNames();

    /** A figure from a recipe's log line: the number after the marker (a
        test failure when the line has none). */
    double figureAfter (const juce::String& line, const juce::String& marker);

    /** The file's first share of bytes in cut, as a download or a copy that broke off leaves it. */
    juce::File cutCopy (const juce::File& whole, const juce::File& cut, double share);

    /** Runs a tool from its argument vector; a test failure unless it ends with 0. */
    bool run (const juce::StringArray& arguments);

    /** What libebur128 says about an audio file. */
    struct Reference
    {
        double integrated = 0, truePeak = 0, maxMomentary = -1000, maxShortTerm = -1000;
        int channels = 0;
        bool read = false;
    };

    /** sox's synth into a 16-bit WAV of the channels and rate, then scaled
        (by the reference meter) to the wanted integrated loudness. */
    juce::File synthesise (const juce::File& folder, const juce::String& name, double lufs, const juce::StringArray& synth,
                           int rate = 44100, int channels = 2);

    /** The file's audio as 32-bit float WAV through ffmpeg, two mono tracks
        joined into a pair when asked. */
    juce::File decodedAudio (const juce::File& media, const juce::File& folder, bool twoMonoTracks = false);

    /** Measures a WAV, AIFF or FLAC file as it is and anything else as
        ffmpeg decodes it; six channels are L R C LFE Ls Rs. */
    Reference measure (const juce::File& file);

    /** What the level engine itself says of a file, as a recipe's own call
        of it would hear it: the analysis's "warning" and the "note" of a
        copy written at 0 dB into folder in the file's own format. */
    struct EngineFindings
    {
        juce::String warning, note;
    };

    EngineFindings engineFindings (const juce::File& file, const juce::File& folder);

    /** The engine's warning as the recipes' rows and lines show it: without
        the file's name it begins with. */
    juce::String shownWarning (const EngineFindings& findings, const juce::File& file);

    /** ffprobe's view of a file: its first video and audio streams and the format. */
    struct Probe
    {
        juce::var video, audio, format;
        int audioStreams = 0;

        double videoSeconds() const     { return video["duration"].toString().getDoubleValue(); }
        double audioSeconds() const     { return audio["duration"].toString().getDoubleValue(); }
        int channels() const            { return (int) audio["channels"]; }
    };

    Probe probe (const juce::String& path);

    /** Runs a packaged recipe's main on the items, answering every dialog with
        its okay button (a copy offer with writeCopies) and a combo box with
        choice. Output and temp folders lie in place; ffmpeg is allowed unless
        withFfmpeg is false. */
    class CheckRecipeRun
    {
    public:
        CheckRecipeRun (const testing_support::TemporaryFolder& place, const juce::Array<juce::File>& items,
                        bool withFfmpeg = true);

        void runMain (const juce::String& recipeName);

        /** The recipe's log line for an item (figures and verdict), or its copy line. */
        juce::String lineFor (const juce::String& label, const juce::File& item, bool copyLine = false) const;
        juce::String statusOf (const juce::File& item, int index) const;
        juce::String mainMessage() const;
        juce::String log() const;

        testing_support::FakeAppListener app;
        std::unique_ptr<CoreJS> job;
        juce::File output, temp;
        juce::StringArray* opened = nullptr;
        bool writeCopies = true;
        juce::String choice;
        int copyOffers = 0;
    };
}
