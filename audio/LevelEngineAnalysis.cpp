#include "audio/LevelEngine.h"

#include "audio/LevelEngineSupport.h"
#include "audio/LoudnessMeter.h"

#include <vector>

using namespace levelengine;

namespace
{
    const juce::String analyseProgress ("LevelFileAnalyse_Progress");
}

juce::var LevelEngine::analyseFile (const juce::String& path, const juce::var& options)
{
    reportProgress (analyseProgress, path, 0.0f);

    if (const auto refusal = refusedAnalysisOption (options); refusal.isNotEmpty())
    {
        setError (options, refusal);
        return false;
    }

    auto input = openInput (path);

    if (input.reader == nullptr && ! input.unreadable)
    {
        setError (options, input.error);
        return false;
    }

    applyAnalysisOptions (options);
    meter->startAnalysis();

    if (input.reader == nullptr)
    {
        setError (options, input.error);
        reportProgress (analyseProgress, path, 1.0f);
        return {};
    }

    auto& reader = *input.reader;
    const int channels = (int) reader.numChannels;
    const int sampleRate = (int) reader.sampleRate;

    meter->prepare (channels, sampleRate, 24);
    applyChannelOptions (options);

    juce::int64 length = input.length;
    std::vector<std::vector<float>> planes ((size_t) channels, std::vector<float> ((size_t) blockLength, 0.0f));
    std::vector<float*> pointers;

    for (auto& plane : planes)
        pointers.push_back (plane.data());

    std::vector<float> interleaved ((size_t) (blockLength * channels), 0.0f);

    for (juce::int64 start = 0; start < length; start += blockLength)
    {
        if (shouldStop())
            return stopped (options);

        const int asked = (int) std::min<juce::int64> (blockLength, length - start);
        const int held = readInterleaved (reader, start, blockLength, length, planes, pointers, interleaved);

        // The decoder's audio ended here: this is the file's length, and a
        // block it holds nothing of is not measured as silence.
        if (held < asked)
        {
            length = start + held;

            if (held == 0)
                break;
        }

        meter->processBlock (interleaved.data());

        reportProgress (analyseProgress, path, (float) (start + blockLength) / (float) length);
    }

    noteEarlyEnd (input, reader, path);

    meter->finishAnalysis();

    if (length <= 0)
        meter->useNeutralGain();

    auto result = buildResult (channels);

    if (input.warning.isNotEmpty())
    {
        const auto earlier = result["warning"].toString();
        result.getDynamicObject()->setProperty ("warning", earlier.isEmpty() ? input.warning : input.warning + "; " + earlier);
    }

    reportProgress (analyseProgress, path, 1.0f);
    return result;
}
