#pragma once

#include "platform/FileBoundary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** Writes an audio file so that a good file at the target is never lost: the
    audio goes to a pending file beside the target (the shared file layer's,
    made exclusively), every write is checked, and only a complete file
    replaces the target, with the old file's mode. Whatever fails leaves the
    target as it was and removes the temporary file.

    Used on one thread (the level engine's script worker).
*/
class AudioFileOutput
{
public:
    /** Opens the stream for the temporary file; tests hand in failing streams. */
    using StreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

    /** Why the target must not be written, or empty: the target is the
        source file itself (the same device and inode, also through another
        name), or an existing target the user may not write (no write bit
        for its owner, or no write access). Root may write anything, so the
        mode bit counts on its own. */
    static juce::String refusedTarget (const juce::File& source, const juce::File& target);

    /** Without an opener the temporary file is written through the folder it
        was made in; a guard opens and judges that folder first (see
        FileBoundary::openFolder). */
    explicit AudioFileOutput (const juce::File& target, StreamOpener opener = {},
                              const FileBoundary::Guard* guard = nullptr);
    ~AudioFileOutput();

    /** Creates the temporary file and a writer for the format; returns an
        error text, empty on success. Without a writer for the target's
        extension the text is "no write codec match found for file
        extension " and the extension, then ": " and the reason. Where the format's writer has no
        samples of bitsPerSample bits it writes the nearest depth it has
        that loses nothing audible, and getDepthNote() says so. */
    juce::String open (juce::AudioFormat* format, double sampleRate, int numChannels, int bitsPerSample);

    /** Empty, or what depth open() chose instead of the one asked, and why. */
    const juce::String& getDepthNote() const noexcept  { return depthNote; }

    /** Writes non-interleaved frames; false once anything failed. */
    bool write (const float* const* channels, int numFrames);

    /** Closes the file and replaces the target with it; returns an error
        text that names the target and, where the system gave one, its
        reason, or empty on success. */
    juce::String commit();

    const juce::File& getTemporaryFile() const noexcept  { return pending.getFile(); }

private:
    class CheckedStream;

    /** What the checked stream saw: whether a write failed, and the system's
        reason when the stream knows it ("No space left on device"). */
    struct StreamFailure
    {
        bool failed = false;
        juce::String reason;
    };

    juce::String writeFailure() const;

    juce::File target;
    FileOperations::PendingFile pending;
    StreamOpener opener;
    std::shared_ptr<StreamFailure> streamFailed = std::make_shared<StreamFailure>();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool failed = false;
    juce::String depthNote;

    JUCE_DECLARE_NON_COPYABLE (AudioFileOutput)
};
