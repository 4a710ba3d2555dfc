#include "audio/Mp3Format.h"

#include "audio/Mp3Reader.h"

#include <memory>

Mp3Format::Mp3Format() : juce::AudioFormat ("MP3 file", ".mp3")
{
}

juce::AudioFormatReader* Mp3Format::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    juce::String error;
    auto reader = std::make_unique<Mp3Reader> (source, error);

    if (error.isEmpty())
        return reader.release();

    // The reader owns the stream it was given unless the caller keeps it.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
