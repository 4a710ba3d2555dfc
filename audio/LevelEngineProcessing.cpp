#include "audio/LevelEngine.h"

#include "audio/AudioFileOutput.h"
#include "audio/LevelEngineSupport.h"
#include "audio/LoudnessMeter.h"

#include <vector>

using namespace levelengine;

namespace
{
    const juce::String processProgress ("LevelFileProcess_Progress");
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
            juce::int64 length = input.length;
            const int frames = (int) std::min<juce::int64> (std::max<juce::int64> (length, 0), blockLength);
            const int block = std::max (1, frames);

            std::vector<std::vector<float>> planes ((size_t) channels, std::vector<float> ((size_t) block, 0.0f));
            std::vector<float*> pointers;

            for (auto& plane : planes)
                pointers.push_back (plane.data());

            std::vector<float> interleaved ((size_t) (block * channels), 0.0f);

            // The limiter delays by its look-ahead: that many frames of its
            // output are skipped at the start and fetched with silence at the
            // end, so the output has exactly the input's length.
            juce::int64 toSkip = m.getLimiterLatency();
            juce::int64 toWrite = std::max<juce::int64> (length, 0);
            bool ok = true;

            auto emit = [&] (int produced)
            {
                const int skipped = (int) std::min<juce::int64> (toSkip, produced);
                toSkip -= skipped;
                const int count = (int) std::min<juce::int64> (toWrite, produced - skipped);

                if (count > 0)
                {
                    deinterleave (interleaved.data(), count, skipped, planes);
                    ok = writer.write (pointers.data(), count) && ok;
                    toWrite -= count;
                }
            };

            for (juce::int64 start = 0; start < length && ok; start += block)
            {
                // A stopped run keeps no partial output: the writer goes
                // without its commit, which removes the temporary file.
                if (shouldStop())
                    return stopped (options);

                const int asked = (int) std::min<juce::int64> (block, length - start);
                const int held = readInterleaved (reader, start, block, length, planes, pointers, interleaved);

                // Where the decoder's audio ends, so does the copy: nothing
                // after it is written, not even silence.
                if (held < asked)
                {
                    toWrite -= length - (start + held);
                    length = start + held;
                }

                m.applyGain (interleaved.data(), block);
                emit (block);
                reportProgress (processProgress, inputPath, (float) start / (float) std::max<juce::int64> (1, length));
            }

            noteEarlyEnd (input, reader, inputPath);

            while (ok && toWrite > 0)
            {
                if (shouldStop())
                    return stopped (options);

                const int count = (int) std::min<juce::int64> (toWrite + toSkip, block);
                std::fill (interleaved.begin(), interleaved.begin() + count * channels, 0.0f);
                m.applyGain (interleaved.data(), count);
                emit (count);
            }

            input.reader.reset();
            error = writer.commit();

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
