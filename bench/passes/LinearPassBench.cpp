// Measures that the passes over large inputs stay linear: each one runs on an
// input and on one eight times as long, in the same run, and the ratio of the
// two times is printed. A linear pass gives about 8, one that copies or
// measures the whole at every step 64 and more. Exits with 1 when a ratio
// reaches 16. The tests check what these passes produce and how much work
// they do; how fast that is belongs here. The MP3 frame search runs through
// 1.25 and 10 MiB of fill between two files.

#include "audio/Mp3Search.h"
#include "platform/ChildProcess.h"
#include "recipes/RecipeCatalogue.h"
#include "recipes/RecipeFile.h"
#include "script/CoreJS.h"
#include "script/JavascriptLiteral.h"
#include "ui/DialogComponent.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
    constexpr int rounds = 5;
    constexpr int growth = 8;
    constexpr double worstRatio = 16.0;

    double millisecondsOf (const std::function<void()>& work)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        work();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    /** One pass, run at a size given as a multiple of its base input. */
    struct Pass
    {
        const char* name;
        std::function<bool (int scale)> run;   // false when it gave a wrong result
        double best[2] = { 1.0e300, 1.0e300 };
        bool correct = true;
    };

    /** A file of its own for each of the two sizes, written before the timing. */
    struct InputFiles
    {
        juce::File files[2] = { juce::File::createTempFile (".input"), juce::File::createTempFile (".input") };

        ~InputFiles()       { for (auto& file : files) file.deleteFile(); }

        const juce::File& at (int scale) const   { return files[scale == 1 ? 0 : 1]; }

        void write (int scale, const std::string& bytes)   { at (scale).replaceWithData (bytes.data(), bytes.size()); }
    };

    /** A Windows-1252 file of scale mebibytes, read and written on one line by a recipe. */
    struct RecipeText
    {
        InputFiles inputs;
        std::unique_ptr<CoreJS> job;

        RecipeText()
        {
            for (const auto scale : { 1, growth })
            {
                std::string bytes;

                for (size_t i = 0; i < unitsAt (scale); ++i)
                    bytes += "caf\xe9 \x80 \x9f";   // eight bytes

                inputs.write (scale, bytes);
            }

            job = std::make_unique<CoreJS> (juce::String ("header={\n\"title\": \"bench\"\n};\r\n")
                                            + "function probe(path) { return objectToString({\"t\": readFile(path)}, true).length"
                                              " + replaceInString(readFile(path), 'caf', 'tea').length; }\r\n"
                                              "function main() { }\r\n",
                                            "{}", "{}", R"({"flavour": true})", 1, false, "main");
            job->runJob();
        }

        static size_t unitsAt (int scale)   { return (size_t) scale << 17; }

        bool run (int scale)
        {
            juce::var result;
            job->evaluate ("probe(" + toJavascriptStringLiteral (inputs.at (scale).getFullPathName()) + ")", result);
            const auto units = (juce::int64) unitsAt (scale);
            return (juce::int64) result == units * 23 + 8 + units * 8;
        }
    };

    /** A recipe file without a header end, below the most a header may hold,
        so that the whole of it is looked through. */
    struct HeaderSearch
    {
        InputFiles inputs;

        HeaderSearch()
        {
            for (const auto scale : { 1, growth })
                inputs.write (scale, "header={\"title\":\"A\"}\n" + std::string ((size_t) scale << 16, 's'));
        }

        bool run (int scale)
        {
            juce::int64 bytesRead = 0;
            readRecipeHeaderFromFile (inputs.at (scale), bytesRead);
            return bytesRead == inputs.at (scale).getSize();
        }
    };

    /** The bytes between two MP3 files that the frame search walks: 20,000
        zero bytes, then scale times 1.25 MiB of one tag (or of bytes that
        look like one) again and again, then two frames. */
    struct Mp3Fill
    {
        juce::MemoryBlock bytes[2];
        juce::int64 frame[2] = {}, tags[2] = {};

        Mp3Fill (const std::string& tag, bool isTag)
        {
            for (const auto scale : { 1, growth })
            {
                auto& b = bytes[scale == 1 ? 0 : 1];
                b.setSize (20000, true);
                const size_t fill = ((size_t) scale * 1310720) / tag.size() * tag.size();

                for (size_t at = 0; at < fill; at += tag.size())
                    b.append (tag.data(), tag.size());

                // MPEG-1 layer III, 128 kbit/s at 44.1 kHz: 417 bytes a frame.
                frame[scale == 1 ? 0 : 1] = (juce::int64) b.getSize();
                tags[scale == 1 ? 0 : 1] = isTag ? (juce::int64) fill : 0;
                const unsigned char header[4] = { 0xff, 0xfb, 0x90, 0x00 };

                for (int f = 0; f < 2; ++f)
                {
                    b.append (header, sizeof (header));
                    b.append (juce::MemoryBlock (417 - sizeof (header), true).getData(), 417 - sizeof (header));
                }
            }
        }

        bool run (int scale)
        {
            const auto& b = bytes[scale == 1 ? 0 : 1];
            juce::MemoryInputStream in (b, false);
            const auto found = Mp3Search::next (in, 0, (juce::int64) b.getSize(), [] { return false; });
            return found.frame == frame[scale == 1 ? 0 : 1] && found.tagBytes == tags[scale == 1 ? 0 : 1];
        }
    };

    /** A tool writing scale times five mebibytes, drained whole. */
    bool drainTool (int scale)
    {
        ChildProcess child;
        ChildProcess::Launch launch;
        const auto bytes = (size_t) scale * 5 * 1024 * 1024;
        launch.executable = "/usr/bin/head";
        launch.arguments = { "head", "-c", std::to_string (bytes), "/dev/zero" };

        if (juce::String error; ! child.start (launch, error))
            return false;

        OutputBuffer output;

        while (child.pump (output, 100)) {}

        child.stop();
        return output.getSize() == bytes;
    }
}

int main()
{
    RecipeText recipeText;
    HeaderSearch headerSearch;
    Mp3Fill emptyId3v2 (std::string ("ID3\3\0\0\0\0\0\0", 10), true);
    Mp3Fill id3v1 ("TAG" + std::string (125, '\0'), true);
    Mp3Fill apeFooters (std::string ("APETAGEX\xd0\x07\0\0\x20\0\0\0", 16) + std::string (16, '\0'), true);
    Mp3Fill lyricsEnds ("LYRICSEND", false);
    Mp3Fill erased (std::string (4096, '\xff'), false);

    std::vector<Pass> passes {
        { "recipe reads a non-UTF-8 text and writes it on one line", [&] (int scale) { return recipeText.run (scale); } },
        { "tool output drained", drainTool },
        { "dialog label with its controls shown", [] (int scale)
          {
              const auto shown = DialogComponent::withControlsVisible (juce::String::repeatedString ("ab\tc", scale << 17));
              return shown.length() == (scale << 17) * 4;
          } },
        { "catalogue text made loggable", [] (int scale)
          {
              return RecipeCatalogue::makeLoggable (juce::String::repeatedString ("t\ni", scale << 17)).length() == (scale << 17) * 3;
          } },
        { "recipe header looked for in a file without its end", [&] (int scale) { return headerSearch.run (scale); } },
        { "MP3 frame search through empty ID3v2 tags", [&] (int scale) { return emptyId3v2.run (scale); } },
        { "MP3 frame search through ID3v1 tags", [&] (int scale) { return id3v1.run (scale); } },
        { "MP3 frame search through APE footers", [&] (int scale) { return apeFooters.run (scale); } },
        { "MP3 frame search through Lyrics3 ends without a start", [&] (int scale) { return lyricsEnds.run (scale); } },
        { "MP3 frame search through 0xff bytes (an erased block)", [&] (int scale) { return erased.run (scale); } },
    };

    // Rounds alternate between the sizes, so that a busy moment of the
    // machine hits both alike.
    for (int round = 0; round < rounds; ++round)
    {
        for (auto& pass : passes)
        {
            for (int size = 0; size < 2; ++size)
            {
                bool correct = true;
                const auto ms = millisecondsOf ([&] { correct = pass.run (size == 0 ? 1 : growth); });
                pass.best[size] = std::min (pass.best[size], ms);
                pass.correct = pass.correct && correct;
            }
        }
    }

    bool allLinear = true;

    for (const auto& pass : passes)
    {
        const auto ratio = pass.best[1] / std::max (pass.best[0], 0.001);
        const auto linear = pass.correct && ratio < worstRatio;
        allLinear = allLinear && linear;
        std::printf ("%-58s %9.2f ms, %dx: %9.2f ms, ratio %6.2f%s\n", pass.name, pass.best[0], growth, pass.best[1], ratio,
                     pass.correct ? "" : "  (wrong result)");
    }

    std::printf ("target: every ratio below %.2f (linear: %d)\n", worstRatio, growth);
    return allLinear ? 0 : 1;
}
