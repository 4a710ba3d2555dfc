#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** MP3 among the formats of the level engine's format manager: read through
    Mp3Reader (libmpg123), never written. It lists no bit depth, which is how
    the writer's side knows a format that only reads.

    Used on one thread (the level engine's worker).
*/
class Mp3Format final : public juce::AudioFormat
{
public:
    Mp3Format();

    juce::Array<int> getPossibleSampleRates() override  { return {}; }
    juce::Array<int> getPossibleBitDepths() override    { return {}; }
    bool canDoStereo() override                         { return true; }
    bool canDoMono() override                           { return true; }
    bool isCompressed() override                        { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override  { return nullptr; }
};
