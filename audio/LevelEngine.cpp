#include "audio/LevelEngine.h"
#include "script/JavascriptLiteral.h"

#include "audio/AudioFileCheck.h"
#include "audio/AudioFileOutput.h"
#include "audio/LoudnessMeter.h"
#include "audio/MeasuredReader.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace
{
    constexpr int blockLength = LoudnessMeterCore::maxFeedFrames;

    const juce::Identifier analyseName ("levelFileAnalyse");
    const juce::Identifier processName ("levelFileProcess");
    const juce::String analyseProgress ("LevelFileAnalyse_Progress");
    const juce::String processProgress ("LevelFileProcess_Progress");

    struct TargetName
    {
        int id;
        const char* name;
    };

    // Gain target types, in the order they are matched (the last match wins:
    // "PPM" names 36).
    constexpr TargetName targetNames[] = {
        { 0, "LU" }, { 5, "LUFS" }, { 6, "LUFS_UNGATED" }, { 39, "LU_Dialog" },
        { 42, "LU_Dialog_UNGATED" }, { 7, "LUFS_Dialog" }, { 43, "LUFS_Dialog_UNGATED" },
        { 35, "PPM" }, { 36, "PPM" }, { 41, "RMS" }, { 15, "Peak" }, { 16, "TruePeakLP" },
        { 17, "TruePeakHP" }, { 18, "AutoPeak" },
    };

    int targetTypeFor (const juce::String& text)
    {
        int best = -1, type = 0;

        for (const auto& entry : targetNames)
        {
            if (text.equalsIgnoreCase (entry.name) && entry.id > best)
            {
                best = entry.id;
                type = entry.id;
            }
        }

        return type;
    }

    juce::String targetNameOf (int id)
    {
        for (const auto& entry : targetNames)
            if (entry.id == id)
                return entry.name;

        return {};
    }

    int surroundOrderFor (const juce::String& text)
    {
        for (int order = 0; order < 3; ++order)
            if (text.equalsIgnoreCase (LoudnessMeterCore::surroundOrderName (order)))
                return order;

        return -1;
    }

    /** The full path of the file a recipe's path names, or the empty text. */
    juce::String nativePathOf (const juce::var& argument)
    {
        return recipePathFile (argument.toString()).getFullPathName();
    }

    juce::DynamicObject* objectOf (const juce::var& value)
    {
        return value.getDynamicObject();
    }

    bool has (const juce::var& options, const char* key)
    {
        auto* object = objectOf (options);
        return object != nullptr && object->hasProperty (key);
    }

    float numberOf (const juce::var& options, const char* key)
    {
        return (float) (double) objectOf (options)->getProperty (key);
    }

    void setError (const juce::var& options, const juce::String& text)
    {
        if (auto* object = objectOf (options))
            object->setProperty ("error", text);
    }

    /** Reads frames from start (past length as silence) and interleaves them;
        integers arrive as floats, non-finite values as 0. Returns the frames
        the file really held: fewer than asked when a decoder's audio ended
        within them. */
    int readInterleaved (juce::AudioFormatReader& reader, juce::int64 start, int frames, juce::int64 length,
                         std::vector<std::vector<float>>& planes, std::vector<float*>& pointers,
                         std::vector<float>& interleaved)
    {
        const int channels = (int) planes.size();
        int present = (int) juce::jlimit<juce::int64> (0, frames, length - start);

        if (! reader.read (pointers.data(), channels, start, present))
            for (auto& plane : planes)
                std::fill (plane.begin(), plane.begin() + present, 0.0f);

        if (auto* measured = dynamic_cast<MeasuredReader*> (&reader); measured != nullptr && measured->hasEnded())
            present = (int) juce::jlimit<juce::int64> (0, present, measured->framesDecoded() - start);

        // Past the length (the last block, or what a cut file lacks) is silence.
        for (auto& plane : planes)
            std::fill (plane.begin() + present, plane.begin() + frames, 0.0f);

        for (int c = 0; c < channels; ++c)
        {
            const float* source = planes[(size_t) c].data();

            for (int f = 0; f < frames; ++f)
            {
                const float x = source[f];
                interleaved[(size_t) (f * channels + c)] = std::isfinite (x) ? x : 0.0f;
            }
        }

        return present;
    }

    void deinterleave (const float* interleaved, int frames, int offset, std::vector<std::vector<float>>& planes)
    {
        const int channels = (int) planes.size();

        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                planes[(size_t) c][(size_t) f] = interleaved[(size_t) ((offset + f) * channels + c)];
    }
}

LevelEngine::LevelEngine()
{
    LoudnessMeterHandle::create (&meter);
    formats.registerBasicFormats();
}

LevelEngine::~LevelEngine()
{
    progressListeners.clear();
}

bool LevelEngine::dispatch (const NativeArguments& args, juce::var& result)
{
    const auto name = getArgument (args, 2).toString();
    const bool analyse = name.equalsIgnoreCase (analyseName.toString());

    if (! analyse && ! name.equalsIgnoreCase (processName.toString()))
        return false;

    const auto& call = analyse ? analyseName : processName;

    if (runningCall != nullptr)
    {
        result = refuseNestedCall (call.toString(), getArgument (args, analyse ? 4 : 5));
        return true;
    }

    const juce::ScopedValueSetter<const juce::Identifier*> running (runningCall, &call);

    if (analyse)
        result = args.numArguments >= 5 ? analyseFile (nativePathOf (getArgument (args, 3)), getArgument (args, 4))
                                        : juce::var (false);
    else
        result = args.numArguments >= 6 ? processFile (nativePathOf (getArgument (args, 3)),
                                                       nativePathOf (getArgument (args, 4)),
                                                       getArgument (args, 5))
                                        : juce::var (false);

    return true;
}

juce::var LevelEngine::refuseNestedCall (const juce::String& name, const juce::var& options)
{
    const auto reason = "refused while " + runningCall->toString() + " runs (called from its progress function)";
    setError (options, reason);

    if (logLine != nullptr)
        logLine (name + ": " + reason);

    return false;
}

juce::String LevelEngine::progressLine (const juce::String& function, const juce::String& path, float value)
{
    char digits[64] = {};
    const auto written = std::to_chars (digits, digits + sizeof (digits) - 1, (double) value,
                                        std::chars_format::general, 6);
    *written.ptr = 0;

    return function + "(" + toJavascriptStringLiteral (path) + "," + juce::String (digits) + ");";
}

bool LevelEngine::shouldStop() const
{
    return stopRequested != nullptr && stopRequested();
}

void LevelEngine::reportProgress (const juce::String& function, const juce::String& path, float value)
{
    const auto line = progressLine (function, path, value);

    progressListeners.call ([&line] (CoreJSListener& listener)
    {
        juce::var ignored;
        listener.evaluate (line, ignored);
    });
}

juce::String LevelEngine::refusedAnalysisOption (const juce::var& options)
{
    // Levels, gates and calibrations are decibels and weights are factors:
    // past these bounds no measurement means anything, and a float would
    // turn them into infinite figures.
    constexpr double largestDecibels = 1000.0, largestWeight = 1000.0;

    auto check = [&] (const juce::String& key, double low, double high) -> juce::String
    {
        if (! has (options, key.toRawUTF8()))
            return {};

        const auto& value = objectOf (options)->getProperty (key);
        const double x = value.isBool() ? (double) (bool) value : (double) value;

        if (std::isfinite (x) && x >= low && x <= high)
            return {};

        return key + " must be a finite number from " + juce::String (low, 0) + " to " + juce::String (high, 0);
    };

    for (const char* key : { "AdjustTargetLevel", "RelativeGate", "CalibrationLU", "CalibrationPPM", "CalibrationPeak" })
        if (auto refusal = check (key, -largestDecibels, largestDecibels); refusal.isNotEmpty())
            return refusal;

    for (int n = 1; n <= LoudnessMeterCore::maxChannels; ++n)
        if (auto refusal = check ("ChannelWeightCh" + juce::String (n), 0.0, largestWeight); refusal.isNotEmpty())
            return refusal;

    return {};
}

void LevelEngine::applyAnalysisOptions (const juce::var& options)
{
    auto& m = *meter;
    auto& core = m.getCore();

    m.setTargetType (has (options, "AdjustTargetType")
                         ? targetTypeFor (objectOf (options)->getProperty ("AdjustTargetType").toString())
                         : 0);

    if (has (options, "AdjustTargetLevel"))
        m.setTargetLevel (numberOf (options, "AdjustTargetLevel"));

    if (has (options, "RelativeGate"))
        core.setRelativeGate (numberOf (options, "RelativeGate"));

    if (has (options, "DialogGate"))
        core.setDialogueGate ((bool) objectOf (options)->getProperty ("DialogGate"));

    if (has (options, "CalibrationLU"))
        m.setCalibration (0, numberOf (options, "CalibrationLU"));

    if (has (options, "CalibrationPPM"))
        m.setCalibration (36, numberOf (options, "CalibrationPPM"));

    if (has (options, "CalibrationPeak"))
        m.setCalibration (15, numberOf (options, "CalibrationPeak"));
}

void LevelEngine::applyChannelOptions (const juce::var& options)
{
    auto& core = meter->getCore();

    // Against the channels of the file being measured; the surround order
    // comes last and replaces all six weights.
    for (int n = 1; n <= LoudnessMeterCore::maxChannels; ++n)
    {
        const auto key = "ChannelWeightCh" + juce::String (n);

        if (has (options, key.toRawUTF8()))
            core.setChannelWeight (n - 1, numberOf (options, key.toRawUTF8()));
    }

    if (has (options, "SurroundOrder"))
        core.setSurroundOrder (surroundOrderFor (objectOf (options)->getProperty ("SurroundOrder").toString()));
}

juce::var LevelEngine::buildResult (int fileChannels)
{
    auto& m = *meter;
    auto& core = m.getCore();
    auto* result = new juce::DynamicObject();
    juce::var value (result);

    auto number = [&] (const char* key, int id) { result->setProperty (key, (double) m.getResult (id)); };

    result->setProperty ("AdjustTargetType", targetNameOf (m.getTargetType()));
    result->setProperty ("AdjustTargetLevel", (double) m.getTargetLevel());

    for (int n = 1; n <= LoudnessMeterCore::maxChannels; ++n)
    {
        const int slot = core.channelSlot (n - 1);
        const float weight = (slot >= 0 && slot < fileChannels && slot < LoudnessMeterCore::maxChannels)
                                 ? core.getSlotWeight (slot) : 0.0f;
        result->setProperty ("ChannelWeightCh" + juce::String (n), (double) weight);
    }

    result->setProperty ("RelativeGate", (double) core.getRelativeGate());
    result->setProperty ("DialogGate", core.getDialogueGate());
    result->setProperty ("CalibrationLU", (double) m.getCalibration (0));
    result->setProperty ("CalibrationPPM", (double) m.getCalibration (36));
    result->setProperty ("CalibrationPeak", (double) m.getCalibration (15));
    result->setProperty ("SurroundOrder", juce::String (LoudnessMeterCore::surroundOrderName (core.getSurroundOrder())));

    // Reading the first result computes them all, the gain decision included.
    const double noLimit = m.getResult (LoudnessMeter::idAdjustLevelNoLimit);
    result->setProperty ("AdjustLevel_NoLimit", noLimit);
    result->setProperty ("NeedLimiting", m.getNeedLimiting());
    result->setProperty ("LimitThresholddB", (double) m.getLimitThreshold());
    number ("AdjustLevel", LoudnessMeter::idAdjustLevel);
    result->setProperty ("AdjustLevelLowered", m.getLevelLowered());
    number ("LU", LoudnessMeter::idLU);
    number ("LUFS", LoudnessMeter::idLUFS);
    number ("LUFS_UNGATED", LoudnessMeter::idLUFSUngated);
    number ("LU_Dialog", LoudnessMeter::idLUDialog);
    number ("LU_Dialog_UNGATED", LoudnessMeter::idLUDialogUngated);
    number ("LUFS_Dialog", LoudnessMeter::idLUFSDialog);
    number ("LUFS_Dialog_UNGATED", LoudnessMeter::idLUFSDialogUngated);
    number ("Dialog_percentage", LoudnessMeter::idDialogPercentage);
    number ("Max_M", LoudnessMeter::idMaxM);
    number ("Max_S", LoudnessMeter::idMaxS);
    number ("Max_M_FS", LoudnessMeter::idMaxMFS);
    number ("Max_S_FS", LoudnessMeter::idMaxSFS);
    number ("LRA", LoudnessMeter::idLRA);
    number ("LRA_Low", LoudnessMeter::idLRALow);
    number ("LRA_High", LoudnessMeter::idLRAHigh);
    number ("LRA_Min", LoudnessMeter::idLRAMin);
    number ("LRA_Max", LoudnessMeter::idLRAMax);
    number ("Peak", LoudnessMeter::idPeak);
    number ("TruePeak", LoudnessMeter::idTruePeakHP);
    number ("PPM_Max", LoudnessMeter::idPPMMax);
    number ("PSR_Min", LoudnessMeter::idPSRMin);
    number ("RMS_Max", LoudnessMeter::idRMSMax);
    number ("PeakLoudness", LoudnessMeter::idPeakLoudness);

    if (m.gainWasNeutral())
        result->setProperty ("warning", m.getTargetType() == LoudnessMeter::idRMSMax
                                            ? "no RMS measurement: gain 0 dB"
                                            : "nothing measured to adjust to: gain 0 dB");

    return value;
}

LevelEngine::Input LevelEngine::openInput (const juce::String& path)
{
    Input input;
    const juce::File file (path.isNotEmpty() ? juce::File (path) : juce::File());

    if (path.isEmpty())
        input.error = "no input file was given";
    else if (file.isDirectory())
        input.error = "\"" + path + "\" is a folder, not an audio file";
    else if (! file.existsAsFile())
        input.error = "\"" + path + "\" does not exist";

    if (input.error.isNotEmpty())
        return input;

    // From here on the file exists: what fails is that no reader takes it.
    input.unreadable = true;

    // A device never ends and a pipe blocks whoever opens it: only regular
    // files are read, and /dev/zero is no empty file.
    if (! FileOperations::isRegularFile (file))
    {
        input.error = "\"" + file.getFileName() + "\" is not a regular file (a device, a pipe or a socket)";
        return input;
    }

    if (file.getSize() == 0)
    {
        input.error = "\"" + file.getFileName() + "\" is empty (0 bytes)";
        return input;
    }

    // The header is checked before a reader trusts it: no channels, an
    // impossible rate or a cut header would reach the meter otherwise.
    const auto check = AudioFileCheck::of (file);

    if (input.error = check.layoutProblem (file); input.error.isNotEmpty())
        return input;

    auto tooManyChannels = [&file] (juce::int64 channels)
    {
        return "\"" + file.getFileName() + "\" has " + juce::String (channels) + " channels; at most "
             + juce::String (LoudnessMeterCore::maxChannels) + " can be measured";
    };

    // The WAV reader takes the count as a signed short: 65535 would become
    // 4294967295 channels there.
    if (check.channels > LoudnessMeterCore::maxChannels)
    {
        input.unreadable = false;
        input.error = tooManyChannels (check.channels);
        return input;
    }

    input.reader = createReader (file, check);

    if (input.reader == nullptr)
    {
        input.error = check.describeUnreadable (file);
        return input;
    }

    input.unreadable = false;
    const auto channels = (juce::int64) input.reader->numChannels;
    const auto rate = input.reader->sampleRate;

    if (channels < 1 || channels > LoudnessMeterCore::maxChannels)
        input.error = tooManyChannels (channels);
    else if (! (rate >= 1.0 && rate <= (double) AudioFileCheck::maxSampleRate))
        input.error = "\"" + file.getFileName() + "\" has a sample rate of " + juce::String (rate, 0) + " Hz, which cannot be measured";

    if (input.error.isNotEmpty())
    {
        input.reader.reset();
        return input;
    }

    // A header may claim far more than the file holds: only what is there
    // is read. A compressed file's length is known once its decoder ends
    // (the read loops stop there); until then it is the claim, bounded by
    // what the file's size can hold.
    input.length = std::max<juce::int64> (0, input.reader->lengthInSamples);
    const auto held = check.framesHeld (file);

    if (held >= 0 && input.length > held)
    {
        input.warning = "\"" + file.getFileName() + "\" is cut short: its header claims " + juce::String (input.length)
                      + " frames, the file holds " + juce::String (held);
        input.length = held;
    }

    return input;
}

std::unique_ptr<juce::AudioFormatReader> LevelEngine::createReader (const juce::File& file, const AudioFileCheck& check)
{
    // The WAV and AIFF readers trust every count in every chunk: they read
    // only the view the check built from the chunks it walked. Other formats
    // (and WAV or AIFF bytes under another format's name) go to the readers
    // of their names, none of which parses RIFF or IFF chunks.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    const bool chunked = (check.container == "WAV" && dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
                      || (check.container == "AIFF" && dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr);

    // The compressed formats' own readers trust the length their headers
    // claim and (Ogg) the first link's channel count for every link: these
    // decode in order and stop where the audio really ends.
    const char* compressed = dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr      ? "FLAC"
                           : dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr ? "Ogg"
                           : dynamic_cast<juce::MP3AudioFormat*> (format) != nullptr       ? "MP3"
                                                                                           : nullptr;

    if (compressed != nullptr)
    {
        juce::String ignored;
        return MeasuredReader::open (file, compressed, ignored);
    }

    if (! chunked)
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));

    // JUCE's readers stop at 32 bits.
    if (check.floatingPoint && check.bitsPerSample == 64 && check.dataStart >= 0)
        return MeasuredReader::openFloat64 (file, check.dataStart, check.framesClaimed(), check.framesHeld (file),
                                            (int) check.channels, (double) check.sampleRate, check.container == "AIFF");

    auto view = check.openForReader (file);
    return std::unique_ptr<juce::AudioFormatReader> (view != nullptr ? format->createReaderFor (view.release(), true) : nullptr);
}

void LevelEngine::noteEarlyEnd (Input& input, juce::AudioFormatReader& reader, const juce::String& path)
{
    if (auto* measured = dynamic_cast<MeasuredReader*> (&reader))
    {
        if (const auto early = measured->describeEarlyEnd (juce::File (path).getFileName()); early.isNotEmpty())
            input.warning = input.warning.isEmpty() ? early : input.warning + "; " + early;
    }
}

juce::var LevelEngine::stopped (const juce::var& options)
{
    setError (options, stoppedError);
    return false;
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
