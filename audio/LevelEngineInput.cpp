#include "audio/LevelEngine.h"

#include "audio/AudioFileCheck.h"
#include "audio/LoudnessMeter.h"
#include "audio/MeasuredReader.h"
#include "audio/Mp3Format.h"
#include "platform/FileOperations.h"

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
    if (check.compressed.isEmpty() && check.channels > LoudnessMeterCore::maxChannels)
    {
        input.unreadable = false;
        input.error = tooManyChannels (check.channels);
        return input;
    }

    juce::String why;
    input.reader = createReader (file, check, why);

    // A stop while the reader looked for its first frame is no fault of the file.
    if (shouldStop())
    {
        input.reader.reset();
        input.unreadable = false;
        input.error = stoppedError;
        return input;
    }

    if (input.reader == nullptr)
    {
        input.error = why.isNotEmpty() ? why : check.describeUnreadable (file);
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
    // is read. The claim named is the file's own, not a reader's sum.
    input.length = std::max<juce::int64> (0, input.reader->lengthInSamples);
    const auto held = check.framesHeld (file);
    input.warning = check.describeCutShort (file);

    if (held >= 0)
        input.length = std::min (input.length, held);

    // A decoder knows where its audio ends; a claim is no bound on it.
    if (dynamic_cast<MeasuredReader*> (input.reader.get()) != nullptr)
        input.length = -1;

    return input;
}

std::unique_ptr<juce::AudioFormatReader> LevelEngine::createReader (const juce::File& file, const AudioFileCheck& check, juce::String& why)
{
    // The WAV and AIFF readers trust every count in every chunk: they read
    // only the view the check built from the chunks it walked, and only
    // plain samples. Other formats go to the readers of their names, none
    // of which parses RIFF or IFF chunks; bytes under another format's
    // name reach no reader at all.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    const bool chunked = (check.container == "WAV" && dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
                      || (check.container == "AIFF" && dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr);
    const auto stop = [this] { return shouldStop(); };

    // JUCE's FLAC and Ogg readers trust the length their headers claim and
    // (Ogg) the first link's channel count for every link: these decode in
    // order and stop where the audio really ends. MP3 has only this reader.
    const char* compressed = dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr      ? "FLAC"
                           : dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr ? "Ogg"
                           : dynamic_cast<Mp3Format*> (format) != nullptr                  ? "MP3"
                                                                                           : nullptr;

    if (compressed != nullptr)
    {
        juce::String ignored;
        return MeasuredReader::open (file.createInputStream(), compressed, ignored, stop);
    }

    if (! chunked)
        return {};

    // JUCE's WAV reader hands a stream of any Vorbis tag to its own Ogg
    // reader, which takes the first link's layout for the whole chain.
    if (check.compressed.isNotEmpty())
    {
        juce::String error;
        auto reader = MeasuredReader::open (check.openSampleData (file), check.compressed, error, stop);

        if (reader == nullptr)
            why = "\"" + file.getFileName() + "\" holds " + check.compressed + " audio that cannot be read: " + error;

        return reader;
    }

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
        const auto name = juce::File (path).getFileName();

        for (const auto& note : { measured->describeEarlyEnd (name), measured->describeNonAudio (name), measured->describeDamage (name) })
            if (note.isNotEmpty())
                input.warning = input.warning.isEmpty() ? note : input.warning + "; " + note;
    }
}
