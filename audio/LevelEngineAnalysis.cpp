#include "audio/LevelEngine.h"

#include "audio/InputBlocks.h"
#include "audio/LevelEngineSupport.h"
#include "audio/LoudnessMeter.h"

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

    InputBlocks blocks (reader, input.length, blockLength);

    for (;;)
    {
        if (shouldStop())
            return stopped (options);

        // The audio's end is this file's length: a block it holds nothing
        // of is not measured as silence. A read the stop cut short is no end.
        const int held = blocks.next();

        if (shouldStop())
            return stopped (options);

        if (held == 0)
            break;

        meter->processBlock (blocks.interleaved());

        reportProgress (analyseProgress, path, blocks.progressAt (blocks.blockStart() + blockLength));
    }

    // Figures made from such samples would be infinite or pinned to the
    // histograms' top, and a recipe could take them for silence.
    if (const auto refusal = blocks.describeOutOfRange (juce::File (path).getFileName()); refusal.isNotEmpty())
    {
        setError (options, refusal);
        return false;
    }

    noteEarlyEnd (input, reader, path);

    meter->finishAnalysis();

    if (blocks.framesRead() <= 0)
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
