/*
 * Checks an image decoder from both ends: good PNG and JPEG data must come back with the right
 * size and colours, and anything else must fail with a recognisable reason and leave no image
 * behind. Test pictures are encoded in memory, damaged on purpose by helpers, or written to a
 * temporary folder by ImageMagick's convert. They then go through the decoder's memory or file
 * entry point. Most tests walk a table of cases, so a new layout or kind of damage is usually one
 * more row. The last test leaves decoding aside and checks which paths the file reader accepts and
 * how its byte limit works.
 */
#include <gtest/gtest.h>

#include "support/CommandRunner.h"
#include "support/CoverImages.h"
#include "support/TestEnvironment.h"
#include "ui/CoverImageDecoder.h"

#include <sys/stat.h>

namespace
{
    using namespace testing_support;
    using Limits = CoverImageDecoder::Limits;

    // Passes a whole memory block to the decoder. Leaving out the limits uses the defaults of
    // Limits, so a test sets only the one it is about.
    juce::Result decode (const juce::MemoryBlock& bytes, juce::Image& image, const Limits& limits = {})
    {
        return CoverImageDecoder::decode (bytes.getData(), bytes.getSize(), limits, image);
    }

    // Within a few steps of 255: JPEG rounds.
    void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance, const juce::String& where)
    {
        // Each channel is compared on its own, so the tolerance applies per channel and 0 demands
        // an exact match. EXPECT_NEAR works in doubles, so a channel below the expected value does
        // not wrap round as unsigned bytes would.
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << where;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << where;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << where;
        EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << where;
    }

    //==============================================================================
    TEST (CoverImageDecoder, ReadsWhatJucesWritersMake)
    {
        auto picture = makeFilledImage (37, 23, juce::Colour (0xff3366cc));
        // The last pixel of the last row (36, 22 in a 37 x 23 picture), so reading it back also
        // shows that rows and columns line up to the far end.
        picture.setPixelAt (36, 22, juce::Colour (0x80ff0000));   // half-transparent corner

        juce::Image image;
        ASSERT_TRUE (decode (encodePng (picture), image).wasOk());
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 37, 23));
        expectColourNear (image.getPixelAt (0, 0), juce::Colour (0xff3366cc), 0, "opaque");
        // JUCE keeps ARGB pixels premultiplied: red 255 at alpha 128 is stored as about 128 and
        // divided back on reading. That rounding is why a lossless PNG is given a tolerance of 6
        // here.
        expectColourNear (image.getPixelAt (36, 22), juce::Colour (0x80ff0000), 6, "alpha survives premultiplying");

        ASSERT_TRUE (decode (encodeJpeg (makeFilledImage (37, 23, juce::Colour (0xff3366cc))), image).wasOk());
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 37, 23));
        expectColourNear (image.getPixelAt (18, 11), juce::Colour (0xff3366cc), 4, "JPEG");
    }

    // The colour types, depths and layouts other programs write; ImageMagick
    // makes them here so that every transform to 8-bit RGBA is exercised.
    TEST (CoverImageDecoder, ReadsEveryPngAndJpegLayout)
    {
        if (! isOnPath ("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";

        // The options go between the source picture and the output name on convert's command line,
        // and format is a prefix that fixes the PNG layout. A negative tolerance marks a grey
        // case, for which colour is not read.
        struct Case { const char* name; juce::StringArray options; const char* format; const char* file; juce::uint32 colour; int tolerance; };
        // Tolerances follow what each layout can lose: 0 for 8-bit PNG, 1 or 2 where 16-bit values
        // are reduced, 4 for JPEG. In the RGBA case 50% alpha is 127.5 of 255, hence the expected
        // 0x80 (128) with some room.
        const Case cases[] = {
            { "8-bit RGB",          {},                                          "PNG24:", "rgb.png",   0xff3366cc, 0 },
            { "palette",            {},                                          "PNG8:",  "pal.png",   0xff3366cc, 0 },
            { "16-bit RGB",         { "-depth", "16" },                          "PNG48:", "rgb16.png", 0xff3366cc, 1 },
            { "16-bit RGBA",        { "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel" },
                                                                                 "PNG64:", "rgba.png",  0x803366cc, 2 },
            { "grey",               { "-colorspace", "Gray", "-define", "png:color-type=0" },
                                                                                 "",       "grey.png",  0xff000000, -1 },
            { "interlaced",         { "-interlace", "PNG" },                     "PNG24:", "adam7.png", 0xff3366cc, 0 },
            { "baseline JPEG",      {},                                          "",       "base.jpg",  0xff3366cc, 4 },
            { "progressive JPEG",   { "-interlace", "JPEG" },                    "",       "prog.jpg",  0xff3366cc, 4 },
            { "grey JPEG",          { "-colorspace", "Gray" },                   "",       "grey.jpg",  0xff000000, -1 },
        };

        TemporaryFolder folder;

        for (const auto& c : cases)
        {
            const auto target = folder.getChildFile (c.file);
            // For the 16-bit case this becomes: convert -size 21x13 xc:#3366cc -depth 16
            // PNG48:<folder>/rgb16.png. The xc: source is a canvas of one colour, so any pixel can
            // stand for the whole picture.
            juce::StringArray command { "convert", "-size", "21x13", "xc:#3366cc" };
            command.addArray (c.options);
            // ImageMagick lets a prefix override the file extension; with an empty one the
            // extension alone chooses PNG or JPEG.
            command.add (juce::String (c.format) + target.getFullPathName());
            const auto made = runCommand (command);
            // Stops the test if convert failed, so that a missing or broken file is not reported
            // as a decoding error.
            ASSERT_EQ (made.exitCode, 0) << c.name << ": " << made.errors;

            juce::Image image;
            const auto result = CoverImageDecoder::decodeFile (target, {}, image);
            ASSERT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 21, 13)) << c.name;

            const auto pixel = image.getPixelAt (10, 6);

            if (c.tolerance < 0)    // grey: the three channels agree
            {
                EXPECT_EQ (pixel.getRed(), pixel.getGreen()) << c.name;
                EXPECT_EQ (pixel.getGreen(), pixel.getBlue()) << c.name;
                EXPECT_EQ (pixel.getAlpha(), 255) << c.name;
            }
            else
            {
                expectColourNear (pixel, juce::Colour (c.colour), c.tolerance, c.name);
            }
        }
    }

    // Each of these crashes JUCE's own loader or makes it allocate gigabytes;
    // here each is a failure with a reason, and the test process lives on.
    TEST (CoverImageDecoder, RefusesDamagedAndHostileFiles)
    {
        const auto png = encodePng (makeFilledImage (300, 200, juce::Colours::orange));
        const auto jpeg = encodeJpeg (makeFilledImage (300, 200, juce::Colours::orange));
        // The length is given because the data contains zero bytes, at which a string length would
        // stop: 6 for the signature, 7 binary bytes and the semicolon make 14.
        const auto gif = juce::MemoryBlock ("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);

        // Used with the undamaged PNG, so its size in bytes is the only ground for refusal.
        Limits tight;
        tight.maxBytes = 100;

        // The reason is a part of the expected message, not the whole of it.
        struct Case { const char* name; juce::MemoryBlock bytes; Limits limits; const char* reason; };
        // Cutting 12 bytes removes exactly the closing IEND chunk (length, type and checksum, 4
        // bytes each), and 8 bytes are just the PNG signature. A picture of 20000 x 20000 would
        // need 1.6 GB at 4 bytes a pixel. The JPEG claiming 4000 rows has data for only 200, and
        // is expected to fail as unreadable rather than as too large.
        const Case cases[] = {
            { "empty",                   {},                                           {}, "no image data" },
            { "PNG cut in half",         truncated (png, png.getSize() / 2),           {}, "no readable PNG image" },
            { "PNG without its end",     truncated (png, png.getSize() - 12),          {}, "no readable PNG image" },
            { "PNG signature only",      truncated (png, 8),                           {}, "no readable PNG image" },
            { "PNG with a bad checksum", withBrokenPngChecksum (png),                  {}, "no readable PNG image" },
            { "PNG claiming 20000^2",    withDeclaredPngSize (png, 20000, 20000),      {}, "PNG" },
            { "PNG claiming 2^31 wide",  withDeclaredPngSize (png, 0x7fffffffu, 1),    {}, "PNG" },
            { "PNG claiming 0 wide",     withDeclaredPngSize (png, 0, 200),            {}, "no readable PNG image" },
            { "PNG larger than the cap", png,                                          tight, "larger than 100 bytes" },
            { "JPEG cut in half",        truncated (jpeg, jpeg.getSize() / 2),         {}, "no readable JPEG image" },
            { "JPEG header only",        truncated (jpeg, 40),                         {}, "no readable JPEG image" },
            { "JPEG claiming 20000^2",   withDeclaredJpegSize (jpeg, 20000, 20000),    {}, "the JPEG image is too large: 20000 x 20000 pixels" },
            { "JPEG claiming more rows", withDeclaredJpegSize (jpeg, 300, 4000),       {}, "no readable JPEG image" },
            { "GIF",                     gif,                                          {}, "neither a PNG nor a JPEG image" },
            { "text",                    juce::MemoryBlock ("<html>404</html>", 16),   {}, "neither a PNG nor a JPEG image" },
        };

        for (const auto& c : cases)
        {
            // Starts as a valid 2 x 2 image, so the check below proves that a failed decode clears
            // what the caller passed in. An empty image would pass that check without the decoder
            // doing anything.
            juce::Image image (juce::Image::ARGB, 2, 2, true);
            const auto result = decode (c.bytes, image, c.limits);
            EXPECT_TRUE (result.failed()) << c.name;
            EXPECT_FALSE (image.isValid()) << c.name;
            EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.name << ": " << result.getErrorMessage();
        }
    }

    TEST (CoverImageDecoder, ChecksSidesAndPixelsBeforeDecoding)
    {
        const auto png = encodePng (makeFilledImage (400, 300, juce::Colours::teal));
        const auto jpeg = encodeJpeg (makeFilledImage (400, 300, juce::Colours::teal));

        // The picture is 400 x 300, which is 120000 pixels. Limits of exactly 400 and 120000 must
        // accept it, and lowering either one by 1 must refuse it, so both limits are inclusive and
        // each works without the other.
        struct Case { int maxSide; juce::int64 maxPixels; bool accepted; };
        const Case cases[] = {
            { 400, 120000, true },  { 399, 120000, false }, { 400, 119999, false }, { 12000, 36000000, true },
        };

        for (const auto& c : cases)
        {
            Limits limits;
            limits.maxSide = c.maxSide;
            limits.maxPixels = c.maxPixels;

            // Pointers keep the list from copying the two memory blocks; both formats must obey
            // the same limits.
            for (const auto* bytes : { &png, &jpeg })
            {
                juce::Image image;
                const auto result = decode (*bytes, image, limits);
                EXPECT_EQ (result.wasOk(), c.accepted) << c.maxSide << " " << c.maxPixels << ": " << result.getErrorMessage();
                EXPECT_EQ (image.isValid(), c.accepted);
            }
        }
    }

    TEST (CoverImageDecoder, StopsAJpegWithTooManyScans)
    {
        if (! isOnPath ("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";

        TemporaryFolder folder;
        const auto target = folder.getChildFile ("prog.jpg");
        // With -interlace JPEG the file is progressive: its picture is spread over several scans,
        // each refining the one before.
        ASSERT_EQ (runCommand ({ "convert", "-size", "64x64", "plasma:", "-interlace", "JPEG", target.getFullPathName() }).exitCode, 0);

        Limits limits;
        juce::Image image;
        // Shows that the file decodes under the default limits, so the later failure can come only
        // from the scan limit. It also leaves a valid image, which the refused decode then has to
        // clear.
        EXPECT_TRUE (CoverImageDecoder::decodeFile (target, limits, image).wasOk());

        limits.maxJpegScans = 2;
        const auto result = CoverImageDecoder::decodeFile (target, limits, image);
        EXPECT_TRUE (result.getErrorMessage().contains ("more than 2 scans")) << result.getErrorMessage();
        EXPECT_FALSE (image.isValid());
    }

    //==============================================================================
    // A recipe can leave anything at its asset path. A FIFO without a writer
    // would block a plain open for good; a device could stream forever.
    TEST (CoverImageDecoder, ReadsOnlyRegularFiles)
    {
        TemporaryFolder folder;
        const auto regular = folder.getChildFile ("cover.png");
        const auto png = encodePng (makeFilledImage (5, 5, juce::Colours::red));
        ASSERT_TRUE (regular.replaceWithData (png.getData(), png.getSize()));

        const auto fifo = folder.getChildFile ("fifo.png");
        // Mode 0600 lets the owner read it, so permissions cannot be the reason for the refusal.
        // Nothing opens the other end: a reader that used a plain open would hang the test here
        // instead of failing it.
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        const auto link = folder.getChildFile ("link.png");
        ASSERT_TRUE (regular.createSymbolicLink (link, true));

        // A null reason means that the read must succeed.
        struct Case { juce::File file; size_t maxBytes; const char* reason; };
        // The byte limit is inclusive: the file's exact size is accepted and one byte less is
        // refused. The 1 << 20 (1 MiB) rows leave ample room, so there the kind of path decides,
        // not its size. A missing file has a reason of its own, distinct from a path that exists
        // but is no regular file.
        const Case cases[] = {
            { regular, png.getSize(), nullptr },
            { link, png.getSize(), nullptr },       // the file the recipe pointed at
            { regular, png.getSize() - 1, "is larger than" },
            { fifo, 1 << 20, "not a regular file" },
            { juce::File ("/dev/zero"), 1 << 20, "not a regular file" },
            { folder.getFolder(), 1 << 20, "not a regular file" },
            { folder.getChildFile ("missing.png"), 1 << 20, "cannot be read" },
        };

        for (const auto& c : cases)
        {
            juce::MemoryBlock bytes;
            const auto result = CoverImageDecoder::readRegularFile (c.file, c.maxBytes, bytes);

            if (c.reason == nullptr)
            {
                EXPECT_TRUE (result.wasOk()) << c.file.getFullPathName() << ": " << result.getErrorMessage();
                // Compares the contents, so reading through the link must give the target's bytes.
                EXPECT_EQ (bytes, png);
            }
            else
            {
                EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.file.getFullPathName() << ": " << result.getErrorMessage();
                // A refused read must hand back nothing, not even the part that would have fitted
                // within the limit.
                EXPECT_EQ (bytes.getSize(), 0u);
            }
        }
    }
}
