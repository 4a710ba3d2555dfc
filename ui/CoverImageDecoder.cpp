/*
 * Decodes PNG and JPEG bytes into premultiplied ARGB images within given limits. decode chooses
 * the format by the leading bytes; both paths then read the header, check the declared size,
 * allocate a DecodeTarget and let the library write RGBA bytes into its rows, which are converted
 * in place at the end. A phase that fails returns false, and its caller turns the message left in
 * the library's error record into a failed Result. The caller's image is cleared at the start and
 * set again only after the last step has worked.
 */
#include "ui/CoverImageDecoder.h"

#include "platform/FileOperations.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

/*  Both libraries report errors by calling a handler that must not return.
    Ours jump back with longjmp to the setjmp of the phase that is running.
    Each phase function below holds nothing but plain values between its
    setjmp and the library calls, so the jump skips no destructor; C++ objects
    (the image, the row table) live in the caller, which outlives the jump.
*/

namespace
{
    using Limits = CoverImageDecoder::Limits;

    constexpr size_t messageCapacity = 200;

    juce::Result refuse (const juce::String& why)       { return juce::Result::fail (why); }

    // Both sides are checked before they are multiplied, and the product is 64 bits wide, so it
    // cannot overflow. With the default limits 6000 x 6000 is exactly 36000000 and passes, while
    // 12000 x 3001 is refused although both sides are allowed.
    bool fitsLimits (juce::int64 width, juce::int64 height, const Limits& limits)
    {
        return width > 0 && height > 0
            && width <= limits.maxSide && height <= limits.maxSide
            && width * height <= limits.maxPixels;
    }

    juce::String describeSize (juce::int64 width, juce::int64 height)
    {
        return juce::String (width) + " x " + juce::String (height) + " pixels";
    }

    /** A fresh ARGB image and its row addresses; the decoders write 8-bit
        R, G, B, A straight into the rows. */
    struct DecodeTarget
    {
        // The image is created without clearing, so its pixels are undefined until a decoder has
        // filled the rows. A software image is asked for because the libraries need plain memory
        // addresses to write to.
        DecodeTarget (int width, int height)
            : image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType()),
              bitmap (image, juce::Image::BitmapData::readWrite)
        {
            rows.reserve ((size_t) height);

            for (int y = 0; y < height; ++y)
                rows.push_back (bitmap.getLinePointer (y));
        }

        // JUCE keeps premultiplied PixelARGB in the machine's byte order.
        void convertFromRgba()
        {
            for (auto* row : rows)
            {
                for (int x = 0; x < bitmap.width; ++x)
                {
                    auto* bytes = row + x * bitmap.pixelStride;
                    // All four bytes are read into a separate pixel before any is overwritten,
                    // since source and result share the same memory. Premultiplying scales the
                    // colours by alpha: red 200 at alpha 128 becomes 100.
                    juce::PixelARGB pixel (bytes[3], bytes[0], bytes[1], bytes[2]);
                    pixel.premultiply();
                    std::memcpy (bytes, &pixel, sizeof (pixel));
                }
            }
        }

        // The order of these members matters: bitmap is opened on image, so image has to be
        // constructed first. The addresses in rows are valid while bitmap exists.
        juce::Image image;
        juce::Image::BitmapData bitmap;
        std::vector<juce::uint8*> rows;
    };

    //==============================================================================
    struct PngSource
    {
        // One record serves libpng both as its error pointer and as its read pointer. It has to
        // outlive the reader that holds these pointers. position never goes beyond size.
        const unsigned char* data;
        size_t size;
        size_t position;
        char message[messageCapacity];
    };

    void pngError (png_structp png, png_const_charp text)
    {
        // The text is copied out because the jump itself carries just a number. snprintf cuts it
        // to the buffer and ends it with a zero.
        auto* source = static_cast<PngSource*> (png_get_error_ptr (png));
        std::snprintf (source->message, messageCapacity, "%s", text != nullptr ? text : "unknown error");
        png_longjmp (png, 1);
    }

    // Warnings are about ancillary chunks (colour profiles, texts) that are
    // skipped anyway; damage to the pixel data is an error in libpng.
    void pngWarning (png_structp, png_const_charp) {}

    void pngRead (png_structp png, png_bytep out, size_t count)
    {
        auto* source = static_cast<PngSource*> (png_get_io_ptr (png));

        // Compares with what is left instead of adding count to position, which could overflow.
        // With size 100 and position 90, a request for 20 bytes exceeds the 10 left. png_error
        // does not return, so the copy below is then not reached.
        if (count > source->size - source->position)
            png_error (png, "the file ends early");

        std::memcpy (out, source->data + source->position, count);
        source->position += count;
    }

    // The header, and the transforms that turn every colour type and depth
    // into 8-bit RGBA rows.
    bool readPngHeader (png_structp png, png_infop info, const Limits* limits, png_uint_32* width, png_uint_32* height)
    {
        // setjmp returns 0 when called and 1 when pngError jumps back here. Each phase has to set
        // it anew, because a jump into a function that has already returned is undefined.
        if (setjmp (png_jmpbuf (png)))
            return false;

        // The limits have to be in place before png_read_info, so that libpng already applies them
        // while it reads the header and the chunks ahead of the pixels.
        png_set_user_limits (png, (png_uint_32) limits->maxSide, (png_uint_32) limits->maxSide);
        png_set_chunk_cache_max (png, 256);
        png_set_chunk_malloc_max (png, 8 * 1024 * 1024);
        png_read_info (png, info);

        // The expansion turns palettes, low bit depths and transparency entries into full
        // channels. Opaque alpha is then added for images that have none. A grey pixel of 120 thus
        // arrives as 120, 120, 120, 255.
        png_set_expand (png);
        png_set_strip_16 (png);
        png_set_gray_to_rgb (png);
        png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling (png);
        // Has to follow the transforms: it applies them to info, and the row size read below is
        // then that of the transformed rows.
        png_read_update_info (png, info);

        *width = png_get_image_width (png, info);
        *height = png_get_image_height (png, info);
        // The target's rows have room for four bytes a pixel, so another row size must stop the
        // decoding before libpng writes. A width of 100 needs exactly 400 bytes.
        return png_get_rowbytes (png, info) == (size_t) *width * 4;
    }

    bool readPngRows (png_structp png, png_bytepp rows)
    {
        if (setjmp (png_jmpbuf (png)))
            return false;

        png_read_image (png, rows);
        // Reads on to the end of the PNG, so a file cut off after its pixel data fails as well.
        // The null info drops whatever metadata follows the pixels.
        png_read_end (png, nullptr);
        return true;
    }

    juce::Result decodePng (const unsigned char* data, size_t size, const Limits& limits, juce::Image& image)
    {
        // Declared before the reader, and therefore destroyed after it, because libpng holds its
        // address.
        PngSource source { data, size, 0, {} };

        struct Reader
        {
            // Runs on every return from decodePng, also when the info structure was never created.
            ~Reader()   { png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr); }

            png_structp png = nullptr;
            png_infop info = nullptr;
        } reader;

        reader.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &source, pngError, pngWarning);

        if (reader.png == nullptr || (reader.info = png_create_info_struct (reader.png)) == nullptr)
            return refuse ("the PNG reader could not start");

        png_set_read_fn (reader.png, &source, pngRead);

        png_uint_32 width = 0, height = 0;

        if (! readPngHeader (reader.png, reader.info, &limits, &width, &height))
            return refuse ("no readable PNG image: " + juce::String (source.message));

        if (! fitsLimits (width, height, limits))
            return refuse ("the PNG image is too large: " + describeSize (width, height));

        // Comes after the size check, which also makes the casts to int lossless: both sides are
        // at most maxSide, itself an int.
        DecodeTarget target ((int) width, (int) height);

        if (! readPngRows (reader.png, target.rows.data()))
            return refuse ("no readable PNG image: " + juce::String (source.message));

        target.convertFromRgba();
        // juce::Image is a counted reference, so this shares the pixels and copies none. The
        // target's bitmap access ends when the function returns.
        image = target.image;
        return juce::Result::ok();
    }

    //==============================================================================
    struct JpegErrors
    {
        // The manager has to stay the first member: libjpeg hands the handlers a pointer to it,
        // and they cast that to the whole JpegErrors. JpegProgress depends on the same layout.
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };

    struct JpegProgress
    {
        jpeg_progress_mgr manager;
        int maxScans;
    };

    [[noreturn]] void jpegFail (j_common_ptr info)
    {
        auto* errors = reinterpret_cast<JpegErrors*> (info->err);
        (*info->err->format_message) (info, errors->message);
        std::longjmp (errors->jump, 1);
    }

    // Level -1 is libjpeg's warning about damaged data: a file that ends early
    // (the rest is then painted grey), a broken marker, stray bytes. A cover
    // with damaged data is refused like any other broken file.
    void jpegMessage (j_common_ptr info, int level)
    {
        // Levels from 0 up are trace messages and are dropped.
        if (level < 0)
            jpegFail (info);
    }

    // Every progressive scan is another pass over the whole picture; a small
    // file can hold thousands of them.
    void jpegProgressCheck (j_common_ptr info)
    {
        auto* progress = reinterpret_cast<JpegProgress*> (info->progress);

        // With a limit of 200, scan 201 ends the decoding. The message is written here directly,
        // since this stop is not one of libjpeg's own errors.
        if (info->is_decompressor && reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > progress->maxScans)
        {
            auto* errors = reinterpret_cast<JpegErrors*> (info->err);
            std::snprintf (errors->message, sizeof (errors->message), "more than %d scans", progress->maxScans);
            std::longjmp (errors->jump, 1);
        }
    }

    bool readJpegHeader (j_decompress_ptr info, JpegErrors* errors, const unsigned char* data, size_t size)
    {
        if (setjmp (errors->jump))
            return false;

        jpeg_mem_src (info, data, (unsigned long) size);
        // TRUE demands a picture, so a stream that holds nothing but tables counts as an error.
        jpeg_read_header (info, TRUE);
        return true;
    }

    bool readJpegRows (j_decompress_ptr info, JpegErrors* errors, juce::uint8* const* rows)
    {
        if (setjmp (errors->jump))
            return false;

        // Has to stand between the two calls: jpeg_read_header sets a default colour space, and
        // jpeg_start_decompress fixes the one in use. The RGBA form gives four bytes a pixel, the
        // layout that convertFromRgba expects.
        info->out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress (info);

        if (info->output_components != 4)
            return false;

        while (info->output_scanline < info->output_height)
        {
            // jpeg_read_scanlines advances output_scanline itself, so the row address is looked up
            // afresh for each line.
            JSAMPROW row = rows[info->output_scanline];

            // The memory source never suspends; no rows means no progress.
            if (jpeg_read_scanlines (info, &row, 1) != 1)
                return false;
        }

        jpeg_finish_decompress (info);
        return true;
    }

    juce::Result decodeJpeg (const unsigned char* data, size_t size, const Limits& limits, juce::Image& image)
    {
        // Both records are declared before the reader, so they still exist when its destructor
        // calls into libjpeg.
        JpegErrors errors {};
        JpegProgress progress {};

        struct Reader
        {
            ~Reader()   { jpeg_destroy_decompress (&info); }
            jpeg_decompress_struct info {};
        };

        Reader reader;
        // The order is fixed. jpeg_std_error fills the whole manager, so our handlers go in after
        // it. jpeg_create_decompress needs err already set and clears most other fields, so the
        // progress pointer is set after that call.
        reader.info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jpegFail;
        errors.manager.emit_message = jpegMessage;
        jpeg_create_decompress (&reader.info);

        progress.manager.progress_monitor = jpegProgressCheck;
        progress.maxScans = limits.maxJpegScans;
        reader.info.progress = &progress.manager;

        if (! readJpegHeader (&reader.info, &errors, data, size))
            return refuse ("no readable JPEG image: " + juce::String (errors.message));

        const auto width = (juce::int64) reader.info.image_width, height = (juce::int64) reader.info.image_height;

        if (! fitsLimits (width, height, limits))
            return refuse ("the JPEG image is too large: " + describeSize (width, height));

        DecodeTarget target ((int) width, (int) height);

        if (! readJpegRows (&reader.info, &errors, target.rows.data())
            || (juce::int64) reader.info.output_width != width || (juce::int64) reader.info.output_height != height)
            return refuse ("no readable JPEG image: " + juce::String (errors.message));

        target.convertFromRgba();
        image = target.image;
        return juce::Result::ok();
    }

}

namespace CoverImageDecoder
{
    juce::Result decode (const void* data, size_t numBytes, const Limits& limits, juce::Image& image)
    {
        // Cleared before the first check, so that no failure leaves the caller with an earlier
        // picture.
        image = {};

        if (data == nullptr || numBytes == 0)
            return refuse ("no image data");

        if (numBytes > limits.maxBytes)
            return refuse ("the image is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

        const auto* bytes = static_cast<const unsigned char*> (data);

        // The length is tested before the bytes in both format checks, so a very short file is
        // never read past its end.
        if (numBytes >= 8 && png_sig_cmp (bytes, 0, 8) == 0)
            return decodePng (bytes, numBytes, limits, image);

        // The two bytes that start a JPEG, and the first byte of the marker that must follow them.
        if (numBytes >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
            return decodeJpeg (bytes, numBytes, limits, image);

        return refuse ("neither a PNG nor a JPEG image");
    }

    juce::Result readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes)
    {
        const auto read = FileOperations::readRegularFile (file, maxBytes, bytes);
        return read.wasOk() ? read : refuse (file.getFullPathName() + " " + read.getErrorMessage());
    }

    juce::Result decodeFile (const juce::File& file, const Limits& limits, juce::Image& image)
    {
        // Cleared here as well, because a failed read returns before decode is called.
        image = {};
        juce::MemoryBlock bytes;
        const auto read = readRegularFile (file, limits.maxBytes, bytes);

        if (read.failed())
            return read;

        return decode (bytes.getData(), bytes.getSize(), limits, image);
    }
}
