/*
 * Makes images in memory, encodes them as PNG or JPEG, and derives altered files by patching bytes
 * in a copy of the encoded data. The PNG changes find their chunk by walking the chunk list, the
 * JPEG change by scanning for a frame marker. Input without the expected structure ends in a
 * std::runtime_error, and the caller's block is left unchanged.
 */
#include "support/CoverImages.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace testing_support
{
    namespace
    {
        juce::uint32 readBigEndian32 (const juce::uint8* bytes)
        {
            return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16) | ((juce::uint32) bytes[2] << 8) | bytes[3];
        }

        void writeBigEndian32 (juce::uint8* bytes, juce::uint32 value)
        {
            for (int i = 0; i < 4; ++i)
                bytes[i] = (juce::uint8) (value >> (24 - 8 * i));
        }

        // The offset of the first chunk of that type (its length field).
        size_t findPngChunk (const juce::MemoryBlock& png, const char* type)
        {
            const auto* bytes = static_cast<const juce::uint8*> (png.getData());

            // Chunks start after the 8-byte signature. Each has 12 bytes besides its data: length,
            // type and checksum, 4 each.
            for (size_t offset = 8; offset + 12 <= png.getSize();)
            {
                const auto length = readBigEndian32 (bytes + offset);

                if (std::memcmp (bytes + offset + 4, type, 4) == 0)
                    return offset;

                // The length counts the data alone: an IHDR at 8 with 13 data bytes puts the next
                // chunk at 8 + 12 + 13 = 33.
                offset += 12 + length;
            }

            throw std::runtime_error (std::string ("no chunk ") + type);
        }

        juce::MemoryBlock encode (juce::ImageFileFormat& format, const juce::Image& image)
        {
            juce::MemoryOutputStream out;

            if (! format.writeImageToStream (image, out))
                throw std::runtime_error ("the image could not be written");

            return out.getMemoryBlock();
        }
    }

    juce::Image makeFilledImage (int width, int height, juce::Colour colour)
    {
        // The pixels are left uninitialised here because the clear below fills the whole image.
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), colour);
        return image;
    }

    juce::MemoryBlock encodePng (const juce::Image& image)
    {
        juce::PNGImageFormat format;
        return encode (format, image);
    }

    juce::MemoryBlock encodeJpeg (const juce::Image& image)
    {
        juce::JPEGImageFormat format;
        format.setQuality (0.95f);
        return encode (format, image);
    }

    juce::MemoryBlock withDeclaredPngSize (const juce::MemoryBlock& png, juce::uint32 width, juce::uint32 height)
    {
        auto result = png;
        const auto header = findPngChunk (result, "IHDR");
        auto* bytes = static_cast<juce::uint8*> (result.getData()) + header;

        // The chunk's data starts 8 bytes in, after length and type; IHDR opens with the width,
        // then the height.
        writeBigEndian32 (bytes + 8, width);
        writeBigEndian32 (bytes + 12, height);
        // A PNG checksum covers type and data but not the length: 4 + 13 bytes from offset 4,
        // stored behind the data at offset 21. Without this step a decoder could reject the file
        // for its checksum before looking at the size.
        writeBigEndian32 (bytes + 8 + 13, (juce::uint32) crc32 (0, bytes + 4, 4 + 13));
        return result;
    }

    juce::MemoryBlock withDeclaredJpegSize (const juce::MemoryBlock& jpeg, int width, int height)
    {
        auto result = jpeg;
        auto* bytes = static_cast<juce::uint8*> (result.getData());

        // SOF0 (baseline) or SOF2 (progressive): FF C0/C2, length, precision, height, width.
        for (size_t i = 2; i + 9 < result.getSize(); ++i)
        {
            if (bytes[i] == 0xff && (bytes[i + 1] == 0xc0 || bytes[i + 1] == 0xc2))
            {
                // Both sizes are 16-bit with the high byte first: a height of 300 is written as
                // 0x01, 0x2c. Values above 65535 lose their upper bits.
                bytes[i + 5] = (juce::uint8) (height >> 8);
                bytes[i + 6] = (juce::uint8) height;
                bytes[i + 7] = (juce::uint8) (width >> 8);
                bytes[i + 8] = (juce::uint8) width;
                return result;
            }
        }

        throw std::runtime_error ("no JPEG frame header");
    }

    juce::MemoryBlock withBrokenPngChecksum (const juce::MemoryBlock& png)
    {
        auto result = png;
        const auto data = findPngChunk (result, "IDAT");
        auto* bytes = static_cast<juce::uint8*> (result.getData()) + data;

        // The byte changed below is the third of the data, so a very short chunk is refused.
        if (readBigEndian32 (bytes) < 4)
            throw std::runtime_error ("IDAT too short");

        // The first two data bytes are the zlib header; this hits the one behind it. XOR with a
        // non-zero value is certain to change it.
        bytes[8 + 2] ^= 0x5a;
        return result;
    }

    juce::MemoryBlock truncated (const juce::MemoryBlock& data, size_t numBytes)
    {
        // A count beyond the end gives a full copy.
        return juce::MemoryBlock (data.getData(), juce::jmin (numBytes, data.getSize()));
    }
}
