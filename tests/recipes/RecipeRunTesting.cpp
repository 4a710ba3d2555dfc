/*
 * Runs packaged recipes as real script jobs and measures audio apart from them, so that tests can
 * compare a recipe's figures with reference ones. Audio comes from synthesise or decodedAudio,
 * which call sox and ffmpeg, and measure reads it through libebur128. CheckRecipeRun holds one
 * run: its constructor loads the fake listener with files and dialog answers, runMain plays the
 * recipe to its end, and the const methods then search what the fake recorded. A failed tool is
 * reported as a GoogleTest failure and the helper goes on, so one cause can bring several
 * failures.
 */
#include "RecipeRunTesting.h"

#include "app/DataFolder.h"
#include "recipes/DefaultRecipePackage.h"
#include "script/JavascriptLiteral.h"
#include "support/CommandRunner.h"
#include "support/RecordingOpener.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <future>

namespace recipe_runs
{
    juce::String packagedRecipe (const juce::String& name)
    {
        // The zip reads the embedded bytes in place without a copy (false) and deletes the stream
        // when it goes (true).
        juce::ZipFile zip (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);
        // A name that is not in the package gives index -1 and so a null stream, which ends as an
        // empty string. The entry's stream reads through the zip and is declared after it, so it
        // is destroyed first.
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (zip.getIndexOfFileName (name)));
        return in != nullptr ? in->readEntireStreamAsString() : juce::String();
    }

    // Names come in the order of the package's entries, in the form packagedRecipe looks them up.
    juce::StringArray packagedRecipeNames()
    {
        juce::ZipFile zip (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);
        juce::StringArray names;

        for (int i = 0; i < zip.getNumEntries(); ++i)
            names.add (zip.getEntry (i)->filename);

        return names;
    }

    // Reads the number right after the marker and stops at the first character that cannot belong
    // to it: "peak: -1.5 dB" with the marker "peak:" gives -1.5. Without the marker the test fails
    // and the result is 0, so a 0 can also mean "not found".
    double figureAfter (const juce::String& line, const juce::String& marker)
    {
        EXPECT_TRUE (line.contains (marker)) << line << "\nhas no " << marker;
        return line.fromFirstOccurrenceOf (marker, false, false).getDoubleValue();
    }

    // Cuts by bytes, not by playing time, and rounds down: half of 1001 bytes is 500. The share
    // must lie between 0 and 1, as a larger one would read past the end of the buffer.
    juce::File cutCopy (const juce::File& whole, const juce::File& cut, double share)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (whole.loadFileAsData (bytes));
        EXPECT_TRUE (cut.replaceWithData (bytes.getData(), (size_t) ((double) bytes.getSize() * share)));
        return cut;
    }

    bool run (const juce::StringArray& arguments)
    {
        const auto result = testing_support::runCommand (arguments, 120000);
        EXPECT_EQ (result.exitCode, 0) << arguments.joinIntoString (" ") << "\n" << result.errors;
        return result.exitCode == 0;
    }

    juce::File decodedAudio (const juce::File& media, const juce::File& folder, bool twoMonoTracks)
    {
        // Picks a name not yet in use, so decoding the same media twice into one folder gives two
        // files.
        const auto wav = folder.getNonexistentChildFile (media.getFileNameWithoutExtension() + " decoded", ".wav");
        juce::StringArray args { "ffmpeg", "-nostdin", "-v", "error", "-i", media.getFullPathName(), "-vn" };

        // Joins the first two audio streams into one, for media that keep left and right as
        // separate mono tracks. Otherwise the first audio stream is taken as it is.
        if (twoMonoTracks)
            args.addArray ({ "-filter_complex", "[0:a:0][0:a:1]amerge=inputs=2[a]", "-map", "[a]" });
        else
            args.addArray ({ "-map", "0:a:0" });

        // Float samples keep peaks above full scale. An integer format would clip them, and the
        // true peak measured later would come out too low.
        args.addArray ({ "-c:a", "pcm_f32le", wav.getFullPathName() });
        run (args);
        return wav;
    }

    namespace
    {
        // read is set at the very end, so a caller can tell a measured file from one that no
        // reader could open, for which the fields keep their starting values.
        Reference measureReadable (const juce::File& file)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            Reference reference;

            if (reader == nullptr)
                return reference;

            const auto channels = (unsigned) reader->numChannels;
            // libebur128 answers just the questions whose mode is asked for here, so a new kind of
            // measurement needs its flag added as well.
            auto* state = ebur128_init (channels, (unsigned long) reader->sampleRate,
                                        EBUR128_MODE_I | EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);

            // 100 ms steps: the momentary and short-term maxima are read after each.
            const int step = (int) reader->sampleRate / 10;
            juce::AudioBuffer<float> buffer ((int) channels, step);
            std::vector<float> interleaved ((size_t) step * channels);

            for (juce::int64 at = 0; at < reader->lengthInSamples; at += step)
            {
                // The last block may be shorter: 10000 samples at 48000 Hz are read as 4800, 4800
                // and 400.
                const auto frames = (int) std::min<juce::int64> (step, reader->lengthInSamples - at);
                reader->read (&buffer, 0, frames, at, true, true);

                // JUCE keeps one array for each channel, while libebur128 wants the channels side
                // by side. In stereo, the right sample of frame 3 goes to index 3 * 2 + 1 = 7.
                for (int i = 0; i < frames; ++i)
                    for (unsigned c = 0; c < channels; ++c)
                        interleaved[(size_t) i * channels + c] = buffer.getSample ((int) c, i);

                ebur128_add_frames_float (state, interleaved.data(), (size_t) frames);
                double value = 0;

                // Silence is answered with success and negative infinity, so the finite check is
                // needed besides the return code.
                if (ebur128_loudness_momentary (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
                    reference.maxMomentary = std::max (reference.maxMomentary, value);

                // The short-term window is three seconds long, so values are taken only once it is
                // full: at 48000 Hz from 144000 samples on, which is the end of the thirtieth
                // block.
                if (at + frames >= (juce::int64) reader->sampleRate * 3
                    && ebur128_loudness_shortterm (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
                    reference.maxShortTerm = std::max (reference.maxShortTerm, value);
            }

            ebur128_loudness_global (state, &reference.integrated);
            double peak = 0;

            for (unsigned c = 0; c < channels; ++c)
            {
                double channelPeak = 0;
                ebur128_true_peak (state, c, &channelPeak);
                peak = std::max (peak, channelPeak);
            }

            // Turns the loudest channel's linear peak into decibels: 1.0 gives 0 and 0.5 about
            // -6.02. Complete silence gives negative infinity.
            reference.truePeak = 20.0 * std::log10 (peak);
            reference.channels = (int) channels;
            reference.read = true;
            ebur128_destroy (&state);
            return reference;
        }
    }

    // Formats that JUCE reads by itself are measured directly, others are decoded first. The
    // temporary folder lives until the function returns, so the decoded file is still there while
    // it is measured.
    Reference measure (const juce::File& file)
    {
        if (juce::StringArray { ".wav", ".aif", ".aiff", ".flac" }.contains (file.getFileExtension().toLowerCase()))
            return measureReadable (file);

        testing_support::TemporaryFolder decoding;
        return measureReadable (decodedAudio (file, decoding.getFolder()));
    }

    // Works in two passes: the raw sound is made and measured, then changed by the difference to
    // the target. With lufs -23 and a raw loudness of -14.2 the gain is -8.8 dB. A target that
    // lifts peaks above full scale would clip and miss the loudness asked for.
    juce::File synthesise (const juce::File& folder, const juce::String& name, double lufs, const juce::StringArray& synth,
                           int rate, int channels)
    {
        const auto raw = folder.getChildFile (name + " raw.wav");
        // -R puts sox in its repeatable mode, so noise and dither are the same at each run.
        juce::StringArray args { "sox", "-R", "-n", "-r", juce::String (rate), "-c", juce::String (channels), "-b", "16",
                                 raw.getFullPathName(), "synth" };
        args.addArray (synth);
        run (args);
        const auto file = folder.getChildFile (name);
        run ({ "sox", "-R", raw.getFullPathName(), file.getFullPathName(), "gain", juce::String (lufs - measure (raw).integrated) });
        return file;
    }

    // Asks the script engine itself for its warning and note on a file, without any recipe. The
    // two texts travel through the log as "warning=" and "note=" lines, and a missing one comes
    // back empty. The processed copy is just a means to get the note and is deleted.
    EngineFindings engineFindings (const juce::File& file, const juce::File& folder)
    {
        const auto copy = folder.getNonexistentChildFile (file.getFileNameWithoutExtension() + " engine copy", file.getFileExtension());
        const auto script = "function main() {\r\n"
                            "    var r = levelFileAnalyse(" + toJavascriptStringLiteral (file.getFullPathName()) + ", {});\r\n"
                            "    echo('warning=' + (typeof r == 'object' && typeof r.warning == 'string' ? r.warning : ''));\r\n"
                            "    var o = { 'AdjustLevel_NoLimit': 0, 'NeedLimiting': false };\r\n"
                            "    levelFileProcess(" + toJavascriptStringLiteral (file.getFullPathName()) + ", "
                                                    + toJavascriptStringLiteral (copy.getFullPathName()) + ", o);\r\n"
                            "    echo('note=' + (typeof o.note == 'string' ? o.note : ''));\r\n"
                            "}\r\n";
        testing_support::FakeAppListener app;
        app.dataFolder = locateDataFolder().getFullPathName();   // the application's, as every run has it
        // The var made from this pointer below takes over the object by reference counting, so
        // nothing has to delete it.
        auto* folders = new juce::DynamicObject();
        folders->setProperty ("output", folder.getFullPathName());
        CoreJS job (script, juce::JSON::toString (juce::var (folders)), "{}", R"({"flavour": true})", 1, false, "main");
        job.appListeners.add (&app);
        job.apiState.appListeners.add (&app);
        // Runs the job on a thread of its own and waits for it, so the references to job and app
        // stay valid and the log is complete afterwards.
        std::async (std::launch::async, [&job] { job.runJob(); }).get();
        copy.deleteFile();

        EngineFindings findings;

        for (const auto& line : app.getLogLines())
        {
            // Splits at the first "=", so a warning that contains one itself is kept whole.
            if (line.startsWith ("warning="))
                findings.warning = line.fromFirstOccurrenceOf ("=", false, false);
            else if (line.startsWith ("note="))
                findings.note = line.fromFirstOccurrenceOf ("=", false, false);
        }

        return findings;
    }

    // Takes off the file's name at the start: for tone.wav, "\"tone.wav\" is too quiet" becomes
    // "too quiet". A warning that starts in another way is returned unchanged.
    juce::String shownWarning (const EngineFindings& findings, const juce::File& file)
    {
        const auto name = "\"" + file.getFileName() + "\" is ";
        return findings.warning.startsWith (name) ? findings.warning.substring (name.length()) : findings.warning;
    }

    Probe probe (const juce::String& path)
    {
        const auto result = testing_support::runCommand ({ "ffprobe", "-v", "error", "-show_entries",
                                                           "stream=codec_type,codec_name,profile,width,height,sample_rate,bit_rate,channels,"
                                                           "channel_layout,duration:format=duration,format_name",
                                                           "-of", "json", path });
        // Output that is not JSON parses to a void var, so the format stays void and no stream is
        // found; that is how a caller notices a file that could not be probed.
        const auto json = juce::JSON::parse (result.output);
        Probe p;
        p.format = json["format"];

        if (auto* streams = json["streams"].getArray())
            for (const auto& stream : *streams)
            {
                if (stream["codec_type"] == "video" && p.video.isVoid())
                    p.video = stream;

                if (stream["codec_type"] == "audio")
                {
                    // Counts each audio stream but keeps the first one's details: a file with
                    // three has a count of 3 and the details of stream one.
                    ++p.audioStreams;

                    if (p.audio.isVoid())
                        p.audio = stream;
                }
            }

        return p;
    }

    CheckRecipeRun::CheckRecipeRun (const testing_support::TemporaryFolder& place, const juce::Array<juce::File>& items,
                                    bool withFfmpeg)
        : output (place.getChildFile ("output")), temp (place.getChildFile ("temp"))
    {
        app.dataFolder = place.getChildFile ("data").getFullPathName();
        place.getChildFile ("data").createDirectory();

        if (withFfmpeg)
            app.setStoreEntry ("allowed_apps", "ffmpeg", "/usr/bin/ffmpeg");

        juce::Array<juce::var> list;

        for (int i = 0; i < items.size(); ++i)
        {
            auto* item = new juce::DynamicObject();
            item->setProperty ("path", items[i].getFullPathName());
            // The position in the list becomes part of the key that statusOf looks up, so callers
            // must use the same numbering.
            item->setProperty ("index", i);
            list.add (juce::var (item));
        }

        app.files = list;
        // Answers dialogs at once, so a run never waits for a user. choice and writeCopies are
        // read when a dialog appears, so a test can set them after construction. The lambda holds
        // this, so the object must stay where it is.
        app.onShowDialog = [this] (const juce::String&, const juce::String&, const juce::String&,
                                   const juce::var& form, const juce::String&, juce::var* result)
        {
            auto* answer = new juce::DynamicObject();
            const bool offer = form.hasProperty ("question");
            // A form with a "question" is the offer to write copies. It is declined with 0 when
            // writeCopies is off; in all other cases the answer is 1.
            answer->setProperty ("okay_button", offer && ! writeCopies ? 0 : 1);

            if (form.hasProperty ("target"))
                answer->setProperty ("target", choice);

            if (offer)
                ++copyOffers;

            *result = juce::var (answer);
        };
    }

    void CheckRecipeRun::runMain (const juce::String& recipeName)
    {
        const auto recipe = packagedRecipe (recipeName);
        // ASSERT_TRUE leaves only this method, not the calling test, which goes on with no new
        // job.
        ASSERT_TRUE (recipe.isNotEmpty()) << recipeName << " is not in the package";

        auto* folders = new juce::DynamicObject();
        folders->setProperty ("output", output.getFullPathName());
        folders->setProperty ("temp", temp.getFullPathName());
        folders->setProperty ("home", output.getParentDirectory().getFullPathName());

        job = std::make_unique<CoreJS> (recipe, juce::JSON::toString (juce::var (folders)), "{\"ffmpeg\": \"/usr/bin/ffmpeg\"}",
                                        R"({"flavour": true})", 1, false, "main");
        job->appListeners.add (&app);
        job->apiState.appListeners.add (&app);
        auto opener = std::make_unique<testing_support::RecordingOpener>();
        // Taken before the opener is handed over. Moving the unique_ptr does not move the object,
        // so the pointer stays good for as long as this job keeps the opener; another runMain
        // replaces both.
        opened = &opener->opened;
        job->apiState.desktopOpener = std::move (opener);
        std::async (std::launch::async, [this] { job->runJob(); }).get();
    }

    // Finds the first line that starts with the label and the item's path. The separator after the
    // path matters: "/a/x.wav: " does not match a line about "/a/x.wav.bak". Returns an empty
    // string when no line fits.
    juce::String CheckRecipeRun::lineFor (const juce::String& label, const juce::File& item, bool copyLine) const
    {
        const auto start = label + ": " + item.getFullPathName() + (copyLine ? " -> " : ": ");

        for (const auto& line : app.getLogLines())
            if (line.startsWith (start))
                return line;

        return {};
    }

    // The key joins path, index and property, as in "/a/x.wav:0:file_status", so one file listed
    // twice keeps two statuses. An empty string means that none was set.
    juce::String CheckRecipeRun::statusOf (const juce::File& item, int index) const
    {
        const auto found = app.fileProperties.find (item.getFullPathName() + ":" + juce::String (index) + ":file_status");
        return found != app.fileProperties.end() ? found->second : juce::String();
    }

    // Takes the last recorded call, the message the run ended with, or an empty string when there
    // was none.
    juce::String CheckRecipeRun::mainMessage() const
    {
        const auto messages = app.getCallsOf ("setMainMessage");
        return messages.isEmpty() ? juce::String() : messages[messages.size() - 1];
    }

    juce::String CheckRecipeRun::log() const
    {
        return app.getLogLines().joinIntoString ("\n");
    }
}
