#include "audio/LevelEngine.h"

#include "audio/AudioFileOutput.h"
#include "audio/InputBlocks.h"
#include "audio/LevelEngineSupport.h"
#include "audio/LoudnessMeter.h"

#include <vector>

using namespace levelengine;

namespace
{
    const juce::String processProgress ("LevelFileProcess_Progress");

    void deinterleave (const float* interleaved, int frames, int offset, std::vector<std::vector<float>>& planes)
    {
        const int channels = (int) planes.size();

        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                planes[(size_t) c][(size_t) f] = interleaved[(size_t) ((offset + f) * channels + c)];
    }
}

juce::var LevelEngine::processFile (const juce::String& inputPath, const juce::String& outputPath, juce::var options)
{
    reportProgress (processProgress, inputPath, 0.0f);

    auto input = openInput (inputPath);

    if (input.reader == nullptr)
    {
        setError (options, input.error);

        if (input.unreadable)
            reportProgress (processProgress, inputPath, 1.0f);

        return false;
    }

    auto& reader = *input.reader;
    const int channels = (int) reader.numChannels;
    const int sampleRate = (int) reader.sampleRate;
    const int bits = (int) reader.bitsPerSample;

    // Dither is made for the word length the writer will store.
    meter->prepare (channels, sampleRate, bits);

    juce::String error;
    auto& m = *meter;

    if (has (options, "AdjustLevel_NoLimit") && ! m.setGainDb ((double) objectOf (options)->getProperty ("AdjustLevel_NoLimit")))
        error = "AdjustLevel_NoLimit is not a usable gain";

    if (has (options, "NeedLimiting"))
        m.setNeedLimiting ((bool) objectOf (options)->getProperty ("NeedLimiting"));

    if (has (options, "LimiterThresholdEffective") && ! m.setLimiterCeiling (numberOf (options, "LimiterThresholdEffective")))
        error = "LimiterThresholdEffective must be a positive finite factor";

    if (has (options, "LimitThresholddB") && ! m.setLimitThreshold (numberOf (options, "LimitThresholddB")))
        error = "LimitThresholddB must be a finite number";

    const juce::File output (outputPath.isNotEmpty() ? juce::File (outputPath) : juce::File());

    const auto guard = outputGuard != nullptr ? outputGuard() : std::optional<FileBoundary::Guard>();

    if (error.isEmpty() && outputPath.isNotEmpty() && guard.has_value())
        if (const auto reason = guard->refusal (output, FileBoundary::Change::write); reason.isNotEmpty())
            error = "cannot write to \"" + outputPath + "\": " + reason;

    if (error.isEmpty() && (outputPath.isEmpty() || output.isDirectory()))
        error = "cannot write to \"" + outputPath + "\"";

    if (error.isEmpty())
        error = AudioFileOutput::refusedTarget (juce::File (inputPath), output);

    if (error.isEmpty())
    {
        AudioFileOutput writer (output, {}, guard.has_value() ? &*guard : nullptr);
        error = writer.open (formats.findFormatForFileExtension (output.getFileExtension()),
                             reader.sampleRate, channels, bits);

        if (error.isEmpty())
        {
            // Frames of a short WAV or AIFF file go in one block; a
            // compressed file's length is known only at its end.
            const int block = input.length >= 0 ? (int) juce::jlimit<juce::int64> (1, blockLength, input.length) : blockLength;
            InputBlocks blocks (reader, input.length, block);
            std::vector<std::vector<float>> planes ((size_t) channels, std::vector<float> ((size_t) block, 0.0f));
            std::vector<float*> pointers;

            for (auto& plane : planes)
                pointers.push_back (plane.data());

            // The limiter delays by its look-ahead: that many frames of its
            // output are skipped at the start and fetched with silence at the
            // end, so the output has exactly the input's length.
            juce::int64 toSkip = m.getLimiterLatency();
            juce::int64 pending = 0;     // frames read and not yet written
            bool ok = true;

            auto emit = [&] (int produced)
            {
                const int skipped = (int) std::min<juce::int64> (toSkip, produced);
                toSkip -= skipped;
                const int count = (int) std::min<juce::int64> (pending, produced - skipped);

                if (count > 0)
                {
                    deinterleave (blocks.interleaved(), count, skipped, planes);
                    ok = writer.write (pointers.data(), count) && ok;
                    pending -= count;
                }
            };

            while (ok)
            {
                // A stopped run keeps no partial output: the writer goes
                // without its commit, which removes the temporary file.
                if (shouldStop())
                    return stopped (options);

                // Where the audio ends, so does the copy: nothing after it
                // is written, not even silence.
                const int held = blocks.next();

                if (shouldStop())
                    return stopped (options);

                if (held == 0)
                    break;

                pending += held;
                m.applyGain (blocks.interleaved(), block);
                emit (block);
                reportProgress (processProgress, inputPath, blocks.progressAt (blocks.blockStart()));
            }

            noteEarlyEnd (input, reader, inputPath);

            // A copy of such samples would be clipped noise: none is made.
            error = blocks.describeOutOfRange (juce::File (inputPath).getFileName());

            while (ok && pending > 0 && error.isEmpty())
            {
                if (shouldStop())
                    return stopped (options);

                const int count = (int) std::min<juce::int64> (pending + toSkip, block);
                std::fill (blocks.interleaved(), blocks.interleaved() + count * channels, 0.0f);
                m.applyGain (blocks.interleaved(), count);
                emit (count);
            }

            input.reader.reset();

            // A write the system refused (a full disk) is said where it
            // happened, with the system's reason, besides the call's "error".
            if (error.isEmpty())
                if (error = writer.commit(); error.isNotEmpty() && logLine != nullptr)
                    logLine ("levelFileProcess: " + error);

            if (error.isEmpty() && writer.getDepthNote().isNotEmpty())
                if (auto* object = objectOf (options))
                    object->setProperty ("note", writer.getDepthNote());
        }
    }

    if (error.isNotEmpty())
    {
        // Without an options object there is nowhere to put the error: the
        // call then answers false rather than look like success.
        if (objectOf (options) == nullptr)
        {
            reportProgress (processProgress, inputPath, 1.0f);
            return false;
        }

        setError (options, error);
    }

    if (input.warning.isNotEmpty())
        if (auto* object = objectOf (options))
            object->setProperty ("warning", input.warning);

    reportProgress (processProgress, inputPath, 1.0f);
    return options;
}
