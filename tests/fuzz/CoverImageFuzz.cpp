// The cover decoder on any bytes: it either refuses them or gives an image
// within its caps, and never reads, writes or allocates past them.

#include "support/FuzzSupport.h"

#include "ui/CoverImageDecoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzing::initialise();

    // The program's caps, but a smaller picture: a header declaring the full
    // 36 megapixels would only make every run slow, not reach other code.
    static const auto limits = []
    {
        CoverImageDecoder::Limits smaller;
        smaller.maxSide = 4096;
        smaller.maxPixels = 4 * 1024 * 1024;
        return smaller;
    }();

    juce::Image image;
    const auto result = CoverImageDecoder::decode (data, size, limits, image);

    if (result.wasOk() != image.isValid())
        std::abort();

    if (image.isValid())
    {
        const auto width = image.getWidth(), height = image.getHeight();

        if (width > limits.maxSide || height > limits.maxSide || (juce::int64) width * height > limits.maxPixels
            || image.getFormat() != juce::Image::ARGB)
            std::abort();

        // Every pixel is a valid premultiplied value.
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = *reinterpret_cast<const juce::PixelARGB*> (bitmap.getPixelPointer (x, y));

                if (pixel.getRed() > pixel.getAlpha() || pixel.getGreen() > pixel.getAlpha() || pixel.getBlue() > pixel.getAlpha())
                    std::abort();
            }
        }
    }

    return 0;
}
