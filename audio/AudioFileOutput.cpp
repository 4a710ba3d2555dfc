#include "audio/AudioFileOutput.h"

#include <algorithm>

/** Forwards to the real stream and remembers any failure with its reason,
    also the ones that happen while the writer closes the file (header
    rewrite, final flush). Once a write has failed the file is lost anyway:
    a seek then answers true, as the framework's writers take a failed seek
    for a stream that cannot seek and assert. */
class AudioFileOutput::CheckedStream : public juce::OutputStream
{
public:
    CheckedStream (std::unique_ptr<juce::OutputStream> innerStream, std::shared_ptr<StreamFailure> failure)
        : inner (std::move (innerStream)), failed (std::move (failure)) {}

    ~CheckedStream() override
    {
        inner->flush();
        checkStatus();
    }

    void flush() override
    {
        inner->flush();
        checkStatus();
    }

    bool setPosition (juce::int64 position) override
    {
        if (failed->failed)
            return true;

        return note (inner->setPosition (position));
    }

    juce::int64 getPosition() override                 { return inner->getPosition(); }
    bool write (const void* data, size_t numBytes) override { return ! failed->failed && note (inner->write (data, numBytes)); }

private:
    bool note (bool ok)
    {
        if (! ok)
        {
            failed->failed = true;
            checkStatus();
        }

        return ok;
    }

    void checkStatus()
    {
        auto status = juce::Result::ok();

        if (auto* file = dynamic_cast<juce::FileOutputStream*> (inner.get()))
            status = file->getStatus();

        if (auto* file = dynamic_cast<FileOperations::OutputFile*> (inner.get()))
            status = file->getStatus();

        if (status.failed())
        {
            failed->failed = true;

            if (failed->reason.isEmpty())
                failed->reason = status.getErrorMessage();
        }
    }

    std::unique_ptr<juce::OutputStream> inner;
    std::shared_ptr<StreamFailure> failed;
};

juce::String AudioFileOutput::refusedTarget (const juce::File& source, const juce::File& target)
{
    // Both checks answer false when nothing is there yet.
    if (FileOperations::isSameFile (source, target))
        return "the output is the input file itself: \"" + target.getFullPathName() + "\"";

    if (FileOperations::isReadOnly (target))
        return "\"" + target.getFullPathName() + "\" is read-only: it is not replaced";

    return {};
}

AudioFileOutput::AudioFileOutput (const juce::File& targetFile, StreamOpener streamOpener, const FileBoundary::Guard* guard)
    : target (targetFile), pending (FileBoundary::openFolder (guard, targetFile, FileBoundary::Change::remove)), opener (std::move (streamOpener))
{
    // Not by its path: the folder it was made in may be reached by another
    // path by now.
    if (! opener)
        opener = [this] (const juce::File&) -> std::unique_ptr<juce::OutputStream> { return pending.createOutputStream(); };
}

AudioFileOutput::~AudioFileOutput()
{
    // The writer closes its stream first; the pending file then removes itself.
    writer.reset();
}

juce::String AudioFileOutput::open (juce::AudioFormat* format, double sampleRate, int numChannels, int bitsPerSample)
{
    depthNote.clear();

    // Recipes match on the words before the reason.
    auto noWriter = [this] (const juce::String& reason)
    {
        failed = true;
        return "no write codec match found for file extension " + target.getFileExtension() + ": " + reason;
    };

    if (format == nullptr)
        return noWriter (target.getFileExtension().isEmpty() ? juce::String ("the output's name has no extension")
                                                             : "no audio format writes files named " + target.getFileExtension());

    // A format that lists no bit depth only reads (its writer would be a stub).
    if (format->getPossibleBitDepths().isEmpty())
        return noWriter (format->getFormatName() + " can be read but not written");

    if (pending.getStatus().failed())
    {
        failed = true;
        return "cannot create a temporary file beside " + target.getFullPathName();
    }

    auto stream = opener (pending.getFile());

    if (stream == nullptr)
    {
        failed = true;
        return "cannot create a temporary file beside " + target.getFullPathName();
    }

    // A level-adjusted copy must not be a degraded one: the last quality
    // option is the best the format offers (Vorbis: the highest bitrate;
    // FLAC: the strongest compression of the same lossless audio).
    const int quality = std::max (0, format->getQualityOptions().size() - 1);

    auto* checked = new CheckedStream (std::move (stream), streamFailed);
    writer.reset (format->createWriterFor (checked, sampleRate, (unsigned int) numChannels,
                                           bitsPerSample, {}, quality));

    // A writer that lacks the source's depth stores the nearest one that
    // loses nothing audible: the next deeper one, else the deepest it has
    // (24-bit integers for 32-bit ones keep 144 dB of range).
    if (writer == nullptr)
    {
        const auto depths = format->getPossibleBitDepths();
        int deeper = 0, shallower = 0;

        for (const int depth : depths)
        {
            if (depth > bitsPerSample && (deeper == 0 || depth < deeper))
                deeper = depth;

            if (depth < bitsPerSample && depth > shallower)
                shallower = depth;
        }

        const int nearest = deeper != 0 ? deeper : shallower;

        if (! depths.contains (bitsPerSample) && nearest != 0)
        {
            writer.reset (format->createWriterFor (checked, sampleRate, (unsigned int) numChannels, nearest, {}, quality));

            if (writer != nullptr)
                depthNote = "written with " + juce::String (nearest) + "-bit samples: " + format->getFormatName()
                          + " has no " + juce::String (bitsPerSample) + "-bit ones";
        }
    }

    if (writer == nullptr)
    {
        // A refused writer leaves the stream with us.
        delete checked;
        return noWriter (format->getFormatName() + " cannot hold " + juce::String (numChannels)
                         + (numChannels == 1 ? " channel" : " channels") + " at " + juce::String (sampleRate, 0) + " Hz in "
                         + juce::String (bitsPerSample) + "-bit samples");
    }

    return {};
}

bool AudioFileOutput::write (const float* const* channels, int numFrames)
{
    if (failed || writer == nullptr)
        return false;

    if (numFrames > 0 && ! writer->writeFromFloatArrays (channels, writer->getNumChannels(), numFrames))
        failed = true;

    if (streamFailed->failed)
        failed = true;

    return ! failed;
}

juce::String AudioFileOutput::writeFailure() const
{
    const auto where = "writing " + target.getFullPathName() + " failed";
    return streamFailed->reason.isNotEmpty() ? where + ": " + streamFailed->reason : where;
}

juce::String AudioFileOutput::commit()
{
    if (writer == nullptr)
        return writeFailure();

    // Closing writes the final header; the checked stream sees those writes too.
    writer.reset();

    if (failed || streamFailed->failed)
        return writeFailure();

    // The new file takes the place of the old one with the old one's mode,
    // not the mode a fresh file gets. A failed place leaves the pending file
    // to its destructor.
    if (pending.place (true, true).failed())
        return "cannot replace " + target.getFullPathName();

    return {};
}
