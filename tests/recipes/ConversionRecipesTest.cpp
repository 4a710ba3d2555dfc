// The conversion recipes of the default package, run as the program runs a
// built-in publisher's recipe, on short media made at test time. What they
// write is checked with ffprobe and ffmpeg's own measurements, never with the
// recipes' helpers.

#include "RecipeRunTesting.h"
#include "support/CommandRunner.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using recipe_runs::cutCopy;
using recipe_runs::packagedRecipe;
using recipe_runs::probe;
using testing_support::FakeAppListener;
using testing_support::TemporaryFolder;
using testing_support::runCommand;

namespace
{
    /** Polls for the state until it holds or a minute has gone by. */
    bool waitUntil (const std::function<bool()>& holds)
    {
        // The deadline comes from a counter that runs on steadily, so a change of the system's
        // clock cannot shorten or stretch the minute.
        const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;

        // The state is tested before the time, so one that holds already returns true without a
        // sleep, and one that comes true during the last sleep still counts.
        while (! holds())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

    /** A running ffmpeg has the file as its input ("-i" file). */
    bool isReadingWithFfmpeg (const juce::File& file)
    {
        // Linux lists a process's arguments in /proc with a zero byte after each. The bytes are
        // added as characters because a string literal would end at them. The one after the path
        // keeps "clip.mp4" from matching "clip.mp4.part", and the missing one before "ffmpeg" lets
        // "/usr/bin/ffmpeg" match too.
        const auto wanted = std::string ("ffmpeg") + '\0' + "-hide_banner" + '\0' + "-nostdin" + '\0' + "-i" + '\0'
                            + file.getFullPathName().toStdString() + '\0';
        auto* processes = ::opendir ("/proc");
        bool found = false;

        // The condition gives nullptr, and so ends the loop, when the folder could not be opened,
        // when a match was found or when the entries run out.
        while (auto* entry = processes != nullptr && ! found ? ::readdir (processes) : nullptr)
        {
            // Entries that are no process, and processes that ended since they were listed, have
            // no such file to open. The text is then empty and simply does not match.
            std::ifstream commandLine (std::string ("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
            const std::string text ((std::istreambuf_iterator<char> (commandLine)), std::istreambuf_iterator<char>());
            found = text.find (wanted) != std::string::npos;
        }

        if (processes != nullptr)
            ::closedir (processes);

        return found;
    }

    // One frame of the test picture, and a millisecond for the containers' rounding.
    constexpr double frameSeconds = 1.0 / 25.0 + 0.001;
    // An absolute path, because the tests compare it with the entry in the store and with the path
    // named in the recipe's message.
    const juce::String ffmpegPath ("/usr/bin/ffmpeg");

    // Reports a failure together with the full command and ffmpeg's own errors, and also returns
    // the outcome, so that callers can chain several calls or stop the test with an assertion.
    bool ffmpeg (const juce::StringArray& options)
    {
        juce::StringArray arguments { "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y" };
        arguments.addArray (options);
        // Two minutes at most. With "-nostdin" and "-y" above, ffmpeg neither waits for a key nor
        // asks before it overwrites a file.
        const auto result = runCommand (arguments, 120000);
        EXPECT_EQ (result.exitCode, 0) << arguments.joinIntoString (" ") << "\n" << result.errors;
        return result.exitCode == 0;
    }

    // Six tones as 5.1, the centre loudest, as dialogue is.
    const char* const surroundTones =
        "sine=frequency=440:sample_rate=48000:duration=3.2,volume=-30dB[fl];sine=frequency=550:sample_rate=48000:duration=3.2,volume=-30dB[fr];"
        "sine=frequency=660:sample_rate=48000:duration=3.2,volume=-12dB[fc];sine=frequency=60:sample_rate=48000:duration=3.2,volume=-12dB[lfe];"
        "sine=frequency=770:sample_rate=48000:duration=3.2,volume=-24dB[bl];sine=frequency=880:sample_rate=48000:duration=3.2,volume=-24dB[br];"
        "[fl][fr][fc][lfe][bl][br]join=inputs=6:channel_layout=5.1[a]";

    /** The media every test converts, made once: 2 s of test picture with a
        1 kHz tone, the same as a ProRes master, a 3 s tone, a picture
        between 0.6 s of leading and 0.8 s of trailing black, 5.1 audio alone
        and under a picture, and an MXF that carries two mono tracks. */
    class Media
    {
    public:
        Media()
        {
            // Shared by clip.mp4 and film.mov: 25 frames a second for 2 s, 50 frames in all, which
            // is where the lengths of 2.00 s in the tests come from.
            const auto picture = "testsrc=size=320x240:rate=25:duration=2";
            // The chain ends at the first command that fails and leaves ok false. Its order
            // matters: master.mov is made from clip.mp4. Several properties are relied on by
            // tests: clip.mp4 has stereo sound, film.wav has another pitch than the sound of
            // film.mov, and the second track of spot.mxf is 6 dB quieter than the first, so that
            // swapped channels show.
            ok = ffmpeg ({ "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=2",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", path ("clip.mp4") })
              && ffmpeg ({ "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=2",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", path ("film.mov") })
              && ffmpeg ({ "-i", path ("clip.mp4"), "-c:v", "prores_ks", "-profile:v", "3", "-c:a", "pcm_s24le", path ("master.mov") })
              && ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:a", "pcm_s16le", path ("tone.wav") })
              && ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=2", "-c:a", "pcm_s16le", path ("film.wav") })
              && ffmpeg ({ "-f", "lavfi", "-i",
                           "color=black:size=320x240:rate=25:duration=0.6[a];testsrc=size=320x240:rate=25:duration=2[b];"
                           "color=black:size=320x240:rate=25:duration=0.8[c];[a][b][c]concat=n=3:v=1:a=0",
                           "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=3.4",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path ("framed.mp4") })
              && ffmpeg ({ "-filter_complex", surroundTones, "-map", "[a]", "-c:a", "pcm_s24le", path ("surround.wav") })
              && ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3.2", "-filter_complex", surroundTones,
                           "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "384k",
                           path ("surround.mp4") })
              && ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3",
                           "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=3",
                           "-f", "lavfi", "-i", "sine=frequency=1499:sample_rate=48000:duration=3.2,volume=-6dB",
                           "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", path ("spot.mxf") });
        }

        juce::String path (const juce::String& name) const     { return folder.getChildFile (name).getFullPathName(); }

        bool ok = false;

    private:
        TemporaryFolder folder;
    };

    Media& media()
    {
        // Made at the first call and kept until the program ends, so the cost of encoding is paid
        // once. The tests share these files and must not change them; those that need variants
        // make their own in a temporary folder.
        static Media made;
        return made;
    }

    /** A run of one recipe's "main" over the given files, with ffmpeg allowed
        unless the test says otherwise. */
    struct RecipeRun
    {
        // Passing false leaves the store without an entry for ffmpeg. The tests use that to see
        // the offer of an installer, or to enter another program in its place.
        explicit RecipeRun (bool allowFfmpeg = true)
        {
            app.dataFolder = data.getFolder().getFullPathName();

            if (allowFfmpeg)
                app.setStoreEntry ("allowed_apps", "ffmpeg", ffmpegPath);
        }

        // Names a folder that need not exist yet: the run does not create it here, and one test
        // relies on its absence when nothing was converted.
        juce::File output() const       { return out.getChildFile ("output"); }
        juce::File temp() const         { return out.getChildFile ("temp"); }

        // Blocks until the job has ended, so callers can read the listener's records right after
        // it. A second call on the same object replaces the job but keeps the folders and the
        // listener, so files and messages pile up across runs.
        void run (const juce::String& recipeName, const juce::StringArray& paths)
        {
            juce::Array<juce::var> files;

            for (int i = 0; i < paths.size(); ++i)
            {
                // The raw pointer is handed to a juce::var two lines below, which counts
                // references and deletes the object with the last one.
                auto* item = new juce::DynamicObject();
                item->setProperty ("path", paths[i]);
                // The position in the list is part of the key under which a row's status is
                // stored, so it must match the index later given to status().
                item->setProperty ("index", i);
                files.add (juce::var (item));
            }

            app.files = files;
            const auto recipe = packagedRecipe (recipeName);
            // The assertion leaves this method only; the calling test goes on and finds no output.
            ASSERT_TRUE (recipe.isNotEmpty()) << recipeName;

            auto* folders = new juce::DynamicObject();
            folders->setProperty ("output", output().getFullPathName());
            folders->setProperty ("temp", out.getChildFile ("temp").getFullPathName());

            job = std::make_unique<CoreJS> (recipe, juce::JSON::toString (juce::var (folders), true), "{}",
                                            R"({"flavour": true})", 1, false, "main");
            // The listener is entered in both lists, the job's own and that of its API state,
            // since the two are separate.
            job->appListeners.add (&app);
            job->apiState.appListeners.add (&app);
            // A plain pointer for the worker thread. The job stays owned by the member, so a
            // callback that fires during the run can reach it there and signal it to stop.
            auto* runningJob = job.get();
            // The job gets a thread of its own, and get() waits for its end and passes on an
            // exception it may have thrown.
            std::async (std::launch::async, [runningJob] { runningJob->runJob(); }).get();
        }

        juce::String status (const juce::String& path, int index) const
        {
            // The key joins path, index and property, as in "/tmp/tone.wav:0:file_status". A row
            // that got no status gives an empty string, which the cancel tests read as "not
            // begun".
            const auto found = app.fileProperties.find (path + ":" + juce::String (index) + ":file_status");
            return found != app.fileProperties.end() ? found->second : juce::String();
        }

        juce::String mainMessage() const
        {
            // The last message counts, since the text may be set several times in a run. Without
            // any call the result is empty.
            const auto messages = app.getCallsOf ("setMainMessage");
            return messages.isEmpty() ? juce::String() : messages[messages.size() - 1];
        }

        juce::String log() const        { return app.getLogLines().joinIntoString ("\n"); }

        juce::Array<double> progress() const
        {
            juce::Array<double> values;

            // The recorded arguments are text; they are turned into numbers in the order of the
            // calls.
            for (const auto& value : app.getCallsOf ("setProgress"))
                values.add (value.getDoubleValue());

            return values;
        }

        /** The recipe's own bar, between the job's resets at its start and end. */
        juce::Array<double> recipeProgress() const
        {
            // With the reports 0, 0, 40, 100, 0 this returns 0, 40, 100. The checks are
            // expectations because an assertion cannot be used in a method that returns a value;
            // on an empty list getFirst and getLast give 0 and the removals do nothing.
            auto values = progress();
            EXPECT_GE (values.size(), 2);
            EXPECT_EQ (values.getFirst(), 0.0);
            EXPECT_EQ (values.getLast(), 0.0);
            values.removeRange (0, 1);
            values.removeLast();
            return values;
        }

        void expectProgressOnceFromZeroToHundred() const
        {
            // A bar that started over for a second step would have to fall back at some point, and
            // that breaks the rule that values do not decrease. Equal neighbours are allowed.
            const auto values = recipeProgress();
            ASSERT_FALSE (values.isEmpty());
            EXPECT_EQ (values.getFirst(), 0.0);
            EXPECT_EQ (values.getLast(), 100.0);

            for (int i = 1; i < values.size(); ++i)
                EXPECT_GE (values[i], values[i - 1]) << "at step " << i;
        }

        // The order of these members matters: they are destroyed from the last to the first, so
        // the job goes before the listener it points to and before the folders it works in.
        TemporaryFolder data, out;
        FakeAppListener app;
        std::unique_ptr<CoreJS> job;
    };

    class ConversionRecipes : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // ffmpeg is looked for at the exact path the store entry gives, while ffprobe only has
            // to be on the PATH. A missing tool fails the test instead of skipping it, so a
            // machine without the tools cannot appear to pass.
            if (! juce::File (ffmpegPath).existsAsFile() || ! testing_support::isOnPath ("ffprobe"))
                GTEST_FAIL() << "ffmpeg is missing; tools/packages.sh installs it";

            // The first test to get here makes the media. If that failed, the tests stop here one
            // by one instead of reporting errors that come from absent sources.
            ASSERT_TRUE (media().ok);
        }
    };

    /** Runs each case's recipe over its source and hands the run and the
        file the case names in its output to the check; a case whose file
        was not written fails with the run's log and ends the cases. */
    template <typename Case, size_t numCases, typename Check>
    void runEach (const Case (&cases)[numCases], Check&& check)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.written);
            // A new run for each case starts with an empty output folder. In a shared one, two
            // cases that write "tone.mp3" would get numbered names and the file looked for would
            // be the wrong one.
            RecipeRun run;
            run.run (c.recipe, { c.source });

            const auto written = run.output().getChildFile (c.written);
            ASSERT_TRUE (written.existsAsFile()) << run.log();
            // The check gets the run as well as the file, because most of what it compares is in
            // the status and the log.
            check (c, run, written);
        }
    }

    struct Conversion
    {
        const char* recipe;
        const char* source;
        const char* written;
        const char* videoCodec;     // nullptr: the written file has no video
        // nullptr leaves the profile unchecked.
        const char* videoProfile;
        const char* audioCodec;
        // Compared only when the conversion writes video, so the audio rows that need to reach the
        // later fields put 0 here.
        int width = 320;            // the source's, unless the format fixes it
        // nullptr leaves the rate unchecked. It is text because ffprobe reports the rate as a
        // string.
        const char* sampleRate = nullptr;
        bool smaller = false;       // than the source
    };

    // One row for each recipe and the single file it must write. A row for a format with a fixed
    // picture or rate states it: the MXF must be 1920 wide and at 48000 Hz although its source is
    // 320 wide.
    const Conversion conversions[] {
        { "convert-video-to-dnxhd.recipe",   "clip.mp4",   "clip.mov",         "dnxhd",      "DNXHR HQ", "pcm_s24le" },
        { "video-to-prores.recipe",          "clip.mp4",   "clip.mov",         "prores",     "HQ",       "pcm_s24le" },
        { "prores-to-spotmxf.recipe",        "master.mov", "master.mxf",       "mpeg2video", "4:2:2",    "pcm_s24le", 1920, "48000" },
        { "shrink-video.recipe",             "clip.mp4",   "clip (small).mp4", "h264",       nullptr,    "aac",       320, nullptr, true },
        { "convert-to-flac.recipe",          "tone.wav",   "tone.flac",        nullptr,      nullptr,    "flac",      0,   "44100" },
        { "convert-to-mp3.recipe",           "tone.wav",   "tone.mp3",         nullptr,      nullptr,    "mp3" },
        { "extract-audio-from-video.recipe", "clip.mp4",   "clip.wav",         nullptr,      nullptr,    "pcm_s24le", 0,   "48000" },
        { "extract-mp3-from-video.recipe",   "clip.mp4",   "clip.mp3",         nullptr,      nullptr,    "mp3" },
    };
}

namespace
{
    /** Runs each conversion that writes video (or each that writes audio
        only) on its source and checks what it wrote against the source. */
    void checkConversions (bool writingVideo)
    {
        for (const auto& conversion : conversions)
        {
            // Both sides are truth values: a row without a video codec gives false, so it is
            // skipped when video is asked for and taken when it is not.
            if ((conversion.videoCodec != nullptr) != writingVideo)
                continue;

            SCOPED_TRACE (conversion.recipe);
            RecipeRun run;
            const auto source = media().path (conversion.source);
            run.run (conversion.recipe, { source });

            const auto written = run.output().getChildFile (conversion.written);

            // A failure is added and the loop goes on, where an assertion would return and leave
            // the remaining conversions unchecked.
            if (! written.existsAsFile())
            {
                ADD_FAILURE() << conversion.written << " was not written\n" << run.log();
                continue;
            }

            // One input gives one file; a second one would be a leftover of some intermediate
            // step.
            EXPECT_EQ (run.output().getNumberOfChildFiles (juce::File::findFiles), 1);

            const auto in = probe (source);
            const auto result = probe (written.getFullPathName());

            if (conversion.videoCodec != nullptr)
            {
                EXPECT_EQ (result.video["codec_name"].toString(), conversion.videoCodec);
                // The length is compared with the source as probed and not with a constant, so the
                // row's source can be changed without touching the checks.
                EXPECT_NEAR (result.videoSeconds(), in.videoSeconds(), frameSeconds);
                EXPECT_EQ ((int) result.video["width"], conversion.width);

                if (conversion.videoProfile != nullptr)
                {
                    EXPECT_EQ (result.video["profile"].toString(), conversion.videoProfile);
                }
            }
            else
            {
                // An audio conversion must not carry a picture along, as a plain remux of clip.mp4
                // would.
                EXPECT_TRUE (result.video.isVoid());
            }

            // ffprobe names a family of containers, such as "mov,mp4,m4a,3gp,3g2,mj2", so the
            // extension without its dot is searched for in the list instead of being compared with
            // the whole.
            EXPECT_TRUE (result.format["format_name"].toString().contains (written.getFileExtension().substring (1)))
                << result.format["format_name"].toString();
            EXPECT_EQ (result.audio["codec_name"].toString(), conversion.audioCodec);
            EXPECT_NEAR (result.audioSeconds(), in.audioSeconds(), frameSeconds);

            if (conversion.sampleRate != nullptr)
            {
                EXPECT_EQ (result.audio["sample_rate"].toString(), conversion.sampleRate);
            }

            if (conversion.smaller)
            {
                EXPECT_LT (written.getSize(), juce::File (source).getSize());
            }

            // The row must name the file that was written, and the closing message must count it.
            EXPECT_TRUE (run.status (source, 0).contains (conversion.written)) << run.status (source, 0);
            EXPECT_TRUE (run.mainMessage().contains ("1 of 1 file written")) << run.mainMessage();
            run.expectProgressOnceFromZeroToHundred();
        }
    }
}

TEST_F (ConversionRecipes, VideoConversionsWriteTheFormatTheyNameAtTheSourcesLength)
{
    // The two tests split the table between them: true takes the rows with a video codec and false
    // the others, so a row added to the table is run by exactly one of them.
    checkConversions (true);
}

TEST_F (ConversionRecipes, AudioConversionsWriteTheFormatTheyNameAtTheSourcesLength)
{
    checkConversions (false);
}

TEST_F (ConversionRecipes, TrimmingRemovesTheBlackHeadAndTailOnly)
{
    RecipeRun run;
    run.run ("trim-video-black-detect.recipe", { media().path ("framed.mp4") });
    const auto trimmed = run.output().getChildFile ("framed (trimmed).mp4");
    ASSERT_TRUE (trimmed.existsAsFile()) << run.log();

    const auto result = probe (trimmed.getFullPathName());
    EXPECT_EQ (result.video["codec_name"].toString(), "h264");
    EXPECT_EQ (result.audio["codec_name"].toString(), "aac");
    // The source lasts 0.6 + 2 + 0.8 = 3.4 s, so what is left without the black is 2.0 s, give or
    // take one frame.
    EXPECT_NEAR (result.videoSeconds(), 2.0, frameSeconds);
    run.expectProgressOnceFromZeroToHundred();

    // The mean brightness of every frame: black is 16, the test picture far above.
    const auto stats = runCommand ({ "ffmpeg", "-hide_banner", "-nostdin", "-i", trimmed.getFullPathName(), "-vf",
                                     "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-an", "-f", "null", "-" });
    juce::Array<double> brightness;

    // The filter prints its figures to standard output, a line such as
    // "lavfi.signalstats.YAVG=125.3" after a line about the frame itself. Lines with another
    // beginning are passed over.
    for (const auto& line : juce::StringArray::fromLines (stats.output))
        if (line.startsWith ("lavfi.signalstats.YAVG="))
            brightness.add (line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());

    // 2 s at 25 frames a second are 50 frames; two may be missing, which is about what the length
    // check tolerates. It also guards the calls below against an empty list, for which getFirst
    // would give 0.
    ASSERT_GE (brightness.size(), 48) << stats.output;
    // A cut that came too early or too late would leave a black frame at one of the ends, so those
    // two frames are the ones to look at.
    EXPECT_GT (brightness.getFirst(), 40.0);
    EXPECT_GT (brightness.getLast(), 40.0);

    // A video without black is left alone, and says so.
    RecipeRun plain;
    // clip.mp4 is the same picture without the black around it, so nothing is written and the row
    // gives the reason.
    plain.run ("trim-video-black-detect.recipe", { media().path ("clip.mp4") });
    EXPECT_EQ (plain.output().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (plain.status (media().path ("clip.mp4"), 0), "not converted: no black at the start or the end");
}

TEST_F (ConversionRecipes, ReplacingAudioCopiesThePictureAndTakesTheNewSoundtrack)
{
    RecipeRun run;
    // Picture and soundtrack go into one run as two inputs, and the single result takes its name
    // and container from the video.
    run.run ("replace-audio-in-video.recipe", { media().path ("film.mov"), media().path ("film.wav") });
    const auto written = run.output().getChildFile ("film (new audio).mov");
    ASSERT_TRUE (written.existsAsFile()) << run.log();
    run.expectProgressOnceFromZeroToHundred();

    // The MD5 of one stream as ffmpeg puts it out, without the container around it, so equal
    // digests mean equal streams even in different kinds of file.
    const auto digest = [] (const juce::String& path, const juce::StringArray& selection)
    {
        juce::StringArray arguments { "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", path };
        arguments.addArray (selection);
        arguments.addArray ({ "-f", "md5", "-" });
        return runCommand (arguments).output.trim();
    };

    // Copying takes the encoded picture as it is. A picture that was decoded and encoded again
    // would give another digest even if it looked the same.
    const juce::StringArray picture { "-map", "0:v:0", "-c", "copy" };
    // The sound is decoded to mono before it is hashed, so it is the samples that are compared and
    // not the way they were stored.
    const juce::StringArray sound { "-map", "0:a:0", "-f", "s16le", "-ac", "1" };
    EXPECT_EQ (digest (written.getFullPathName(), picture), digest (media().path ("film.mov"), picture));
    EXPECT_EQ (digest (written.getFullPathName(), sound), digest (media().path ("film.wav"), sound));
    // Shows that the two soundtracks differ at all; otherwise the match above would prove nothing
    // about which of them was taken.
    EXPECT_NE (digest (written.getFullPathName(), sound), digest (media().path ("film.mov"), sound));
    EXPECT_NEAR (probe (written.getFullPathName()).videoSeconds(), probe (media().path ("film.mov")).videoSeconds(), frameSeconds);
}

TEST_F (ConversionRecipes, OutputNamesNeverCollideAndAnExistingFileStays)
{
    TemporaryFolder sources;
    // Two inputs with the same name from different folders would both become "tone.flac" in the
    // one output folder.
    const auto first = sources.getChildFile ("a/tone.wav");
    const auto second = sources.getChildFile ("b/tone.wav");
    ASSERT_TRUE (first.getParentDirectory().createDirectory() && second.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (media().path ("tone.wav")).copyFileTo (first) && juce::File (media().path ("tone.wav")).copyFileTo (second));

    RecipeRun run;
    ASSERT_TRUE (run.output().createDirectory());
    // Takes the plain name before the run. The content is text, so an overwrite would be seen at
    // once.
    ASSERT_TRUE (run.output().getChildFile ("tone.flac").replaceWithText ("the user's own file"));
    run.run ("convert-to-flac.recipe", { first.getFullPathName(), second.getFullPathName() });

    EXPECT_EQ (run.output().getChildFile ("tone.flac").loadFileAsString(), "the user's own file");
    // With "tone.flac" taken, the first input gets (2) and the second (3): the choice has to heed
    // both the files that were there and those the same run has written.
    EXPECT_EQ (probe (run.output().getChildFile ("tone (2).flac").getFullPathName()).audio["codec_name"].toString(), "flac");
    EXPECT_EQ (probe (run.output().getChildFile ("tone (3).flac").getFullPathName()).audio["codec_name"].toString(), "flac");
    EXPECT_TRUE (run.mainMessage().contains ("2 of 2 files written")) << run.mainMessage();

    // A second run adds copies beside the first ones.
    run.run ("convert-to-flac.recipe", { first.getFullPathName() });
    // The same RecipeRun keeps its output folder, so this run finds three files and takes the next
    // number. The total of four is the user's file and three copies.
    EXPECT_TRUE (run.output().getChildFile ("tone (4).flac").existsAsFile());
    EXPECT_EQ (run.output().getNumberOfChildFiles (juce::File::findFiles), 4);
}

TEST_F (ConversionRecipes, AMissingToolIsOfferedItsInstallerAndNothingRunsWithoutIt)
{
    for (const bool install : { false, true })
    {
        SCOPED_TRACE (install ? "installed" : "declined");
        // ffmpeg exists on the machine but has no entry in the store, which is what brings up the
        // offer.
        RecipeRun run (false);
        juce::StringArray offers;
        // Answers the dialog in place of a user and notes its heading. The "returns" value is 1 to
        // install and 0 to decline.
        run.app.onShowDialog = [&] (const juce::String&, const juce::String&, const juce::String&, const juce::var& form,
                                    const juce::String&, juce::var* result)
        {
            offers.add (form["header"]["label"].toString());
            auto* answer = new juce::DynamicObject();
            answer->setProperty ("returns", install ? 1 : 0);
            *result = juce::var (answer);
        };

        run.run ("convert-to-mp3.recipe", { media().path ("tone.wav") });

        // One question for one missing tool: the recipe must neither ask twice nor go on without
        // asking.
        ASSERT_EQ (offers.size(), 1);
        EXPECT_TRUE (offers[0].contains ("Install ffmpeg")) << offers[0];

        if (install)
        {
            // After the installation the entry names ffmpeg's path and the same run carries on to
            // write the file, without being started again.
            EXPECT_EQ (run.app.getStore ("allowed_apps")["ffmpeg"].toString(), ffmpegPath);
            EXPECT_TRUE (run.output().getChildFile ("tone.mp3").existsAsFile()) << run.log();
        }
        else
        {
            EXPECT_FALSE (run.app.getStore ("allowed_apps").contains ("ffmpeg"));
            // The folder itself is absent, so the recipe stopped before it prepared anything for
            // its output.
            EXPECT_FALSE (run.output().exists());
            // /usr/bin/ffmpeg is there: it was only not allowed, and the message says that.
            EXPECT_TRUE (run.mainMessage().startsWith ("ffmpeg is not allowed: /usr/bin/ffmpeg is installed")) << run.mainMessage();
            EXPECT_FALSE (run.log().contains ("not installed")) << run.log();
            EXPECT_FALSE (run.log().contains ("Added ffmpeg"));
        }
    }
}

TEST_F (ConversionRecipes, CancelStopsTheToolAndLeavesNoHalfWrittenFile)
{
    TemporaryFolder sources;
    // Sixty seconds of picture give the conversion enough work for progress to be reported well
    // before it is done. The fast preset merely shortens the making of this source.
    const auto longClip = sources.getChildFile ("long.mp4").getFullPathName();
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=60", "-f", "lavfi", "-i",
                           "sine=frequency=1000:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset", "ultrafast",
                           "-c:a", "aac", longClip }));

    RecipeRun run;
    // In a call such as "setProgress(12.5)" the number is read from behind the bracket and ends at
    // the closing one. Values of 0 are left out because the job's reset at the start would
    // otherwise cancel before ffmpeg had begun. Later reports signal again, which changes nothing.
    run.app.onCall = [&run] (const juce::String& call)
    {
        // Cancel once ffmpeg has reported progress on the first file.
        if (call.startsWith ("setProgress(") && call.fromFirstOccurrenceOf ("(", false, false).getDoubleValue() > 0)
            run.job->signalJobShouldExit();
    };
    // The second file shows that the stop ends the whole list and not just the tool at work: its
    // status further down is empty because it was not begun.
    run.run ("video-to-prores.recipe", { longClip, media().path ("clip.mp4") });

    EXPECT_TRUE (run.mainMessage().endsWith ("(cancelled)")) << run.mainMessage();
    // The part of the picture that had been written when ffmpeg stopped must be gone again.
    EXPECT_EQ (run.output().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (run.status (longClip, 0), "not converted: cancelled");
    EXPECT_EQ (run.status (media().path ("clip.mp4"), 1), "");
    // A cancelled run must not end on a full bar, which would look like success.
    const auto bar = run.recipeProgress();
    EXPECT_LT (*std::max_element (bar.begin(), bar.end()), 100.0);
}

// A stop that cuts ffmpeg's look at a source short leaves nothing to judge
// the file by: it is cancelled, never a file without audio. The source is a
// named pipe that nobody writes, so ffmpeg's look at it lasts until the stop
// has come.
TEST_F (ConversionRecipes, ACancelDuringTheProbeOfASourceSaysCancelled)
{
    const char* const recipes[] { "convert-to-flac.recipe", "convert-to-mp3.recipe",
                                  "extract-audio-from-video.recipe", "video-to-prores.recipe" };

    for (const auto* recipe : recipes)
    {
        SCOPED_TRACE (recipe);
        TemporaryFolder pipes;
        const auto pipe = pipes.getChildFile ("clip.mp4");
        // A reader that opens a named pipe waits until a writer opens it too, so ffmpeg is held in
        // a known place for as long as the test needs.
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        const juce::StringArray sources { pipe.getFullPathName(), media().path ("film.mov") };
        RecipeRun run;
        // Set on the job's thread and read on the stopper's, hence atomic. It stays null until the
        // recipe has set its first message, when run.job is known to be assigned.
        std::atomic<CoreJS*> started { nullptr };
        run.app.onCall = [&] (const juce::String& call)
        {
            if (call.startsWith ("setMainMessage("))
                started = run.job.get();
        };

        // Started before the run because run() blocks this thread until the job has ended. The
        // stop is sent before the pipe is opened, so ffmpeg's look cannot end ahead of it. The
        // writer opens without blocking: if ffmpeg has already gone, the open fails at once
        // instead of waiting for a reader.
        auto stopper = std::async (std::launch::async, [&]
        {
            const auto probing = waitUntil ([&] { return started.load() != nullptr && isReadingWithFfmpeg (pipe); });

            // The stop is sent even when the wait timed out, since the job could otherwise stay at
            // the pipe and the test would hang instead of failing.
            if (auto* job = started.load())
                job->signalJobShouldExit();

            // A writer that comes and goes ends ffmpeg's wait for the pipe sooner.
            if (const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);

            // Tells the test whether ffmpeg was really seen at the pipe.
            return probing;
        });

        run.run (recipe, sources);
        // The callback refers to started, which is destroyed before run, so it is taken out once
        // the job has ended.
        run.app.onCall = nullptr;

        // get() also waits for the stopper's end. If ffmpeg was not seen at the pipe, the stop
        // came at some other time and the checks below would say nothing about the probe.
        ASSERT_TRUE (stopper.get()) << "ffmpeg never looked at the pipe\n" << run.log();
        EXPECT_EQ (run.status (sources[0], 0), "not converted: cancelled");
        EXPECT_EQ (run.status (sources[1], 1), "");
        EXPECT_TRUE (run.log().contains (sources[0] + ": not converted: cancelled")) << run.log();
        // These are the messages a file would get if the empty answer of an interrupted probe were
        // taken for its content.
        EXPECT_FALSE (run.log().contains ("no audio found") || run.log().contains ("no video found")) << run.log();
        EXPECT_TRUE (run.mainMessage().endsWith ("(cancelled)")) << run.mainMessage();
        // The output folder may be absent or empty; either way no file was written.
        EXPECT_FALSE (run.output().exists() && run.output().getNumberOfChildFiles (juce::File::findFiles) > 0);
    }
}

// An MP3 is written at 320 kbit/s whatever the source's rate: below 32 kHz
// that takes a rate of 44.1 kHz, and above 48 kHz (which MP3 does not go
// beyond) 48 kHz, each named on the row; 48 kHz stays.
TEST_F (ConversionRecipes, Mp3Is320KbitPerSecondAtEverySourceRate)
{
    TemporaryFolder sources;
    const auto speech = sources.getChildFile ("speech.wav");
    ASSERT_TRUE (recipe_runs::run ({ "espeak-ng", "-w", speech.getFullPathName(),
                                     "Every file this recipe writes has the bit rate its title names." }));
    // The case below names 22050 Hz in its note, so the rate the speech tool really wrote is
    // confirmed first.
    ASSERT_EQ (probe (speech.getFullPathName()).audio["sample_rate"].toString(), "22050");
    const auto lowVideo = sources.getChildFile ("low.mp4");
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                           "sine=frequency=500:sample_rate=24000:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                           "-c:a", "aac", lowVideo.getFullPathName() }));

    const auto high = sources.getChildFile ("high.wav");
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=500:sample_rate=96000:duration=2", "-c:a", "pcm_s24le",
                           high.getFullPathName() }));

    // A note of nullptr means that the source's rate is kept and the row must not speak of
    // resampling.
    struct Case { const char* recipe; juce::String source; const char* written; const char* rate; const char* note; };
    // Three sources lie outside the range from 32 to 48 kHz, two below and one above. The last
    // two, at 48 and 44.1 kHz, lie inside it and keep their rates.
    const Case cases[] { { "convert-to-mp3.recipe",         speech.getFullPathName(),   "speech.mp3", "44100",
                           " (resampled from 22050 Hz to 44100 Hz for 320 kbit/s)" },
                         { "extract-mp3-from-video.recipe", lowVideo.getFullPathName(), "low.mp3",    "44100",
                           " (resampled from 24000 Hz to 44100 Hz for 320 kbit/s)" },
                         { "convert-to-mp3.recipe",         high.getFullPathName(),     "high.mp3",   "48000",
                           " (resampled from 96000 Hz to 48000 Hz: MP3 has no higher rate)" },
                         { "convert-to-mp3.recipe",         media().path ("film.wav"),  "film.mp3",   "48000", nullptr },
                         { "convert-to-mp3.recipe",         media().path ("tone.wav"),  "tone.mp3",   "44100", nullptr } };

    runEach (cases, [] (const Case& c, const RecipeRun& run, const juce::File& written)
    {
        const auto result = probe (written.getFullPathName());
        // The rate is compared as the exact text ffprobe gives, in bits per second.
        EXPECT_EQ (result.audio["bit_rate"].toString(), "320000");
        EXPECT_EQ (result.audio["sample_rate"].toString(), c.rate);
        // Resampling changes the number of samples but must not change how long they last.
        EXPECT_NEAR (result.audioSeconds(), probe (c.source).audioSeconds(), frameSeconds);
        const auto status = run.status (c.source, 0);

        // The note has to be the last thing on the row, so endsWith also fails if another remark
        // follows it.
        if (c.note != nullptr)
            EXPECT_TRUE (status.endsWith (c.note)) << status;
        else
            EXPECT_FALSE (status.contains ("resampled")) << status;
    });
}

// A lossless copy that cannot hold the source's samples as they are (FLAC
// and the extracted WAV stop at 24 bits) keeps what it can and says so on
// the row and in the log; a source that fits gets no such word.
TEST_F (ConversionRecipes, ALosslessCopyNamesTheSamplesItCouldNotKeep)
{
    TemporaryFolder sources;
    // Makes two seconds of sine in the given sample format and returns the path. It uses an
    // expectation because it returns a value; a source that failed shows up again when its case
    // writes nothing.
    const auto make = [&sources] (const char* name, const char* codec)
    {
        const auto file = sources.getChildFile (name);
        EXPECT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=2", "-c:a", codec, file.getFullPathName() }));
        return file.getFullPathName();
    };
    const auto video = sources.getChildFile ("float.mov");
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                           "sine=frequency=500:sample_rate=48000:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                           "-c:a", "pcm_f32le", video.getFullPathName() }));

    struct Case { const char* recipe; juce::String source; const char* written; const char* note; };
    // The first four sources hold more than 24 bits can keep, as integers or as floating-point
    // numbers, and the note names which. The last two have 24 and 16 bits and need no note.
    const Case cases[] {
        { "convert-to-flac.recipe",          make ("int32.wav", "pcm_s32le"), "int32.flac",
          " (written with 24-bit samples: the source has 32-bit ones)" },
        { "convert-to-flac.recipe",          make ("float.wav", "pcm_f32le"), "float.flac",
          " (written with 24-bit samples: the source has 32-bit floating-point ones)" },
        { "convert-to-flac.recipe",          make ("float64.wav", "pcm_f64le"), "float64.flac",
          " (written with 24-bit samples: the source has 64-bit floating-point ones)" },
        { "extract-audio-from-video.recipe", video.getFullPathName(), "float.wav",
          " (written with 24-bit samples: the source has 32-bit floating-point ones)" },
        { "convert-to-flac.recipe",          make ("int24.wav", "pcm_s24le"), "int24.flac", nullptr },
        { "convert-to-flac.recipe",          make ("int16.wav", "pcm_s16le"), "int16.flac", nullptr },
    };

    runEach (cases, [] (const Case& c, const RecipeRun& run, const juce::File& written)
    {
        const auto status = run.status (c.source, 0);
        juce::String line;

        // The line is found by the source and the written path around the arrow, because the log
        // holds other lines about the same file. If several match, the last one counts.
        for (const auto& logged : run.app.getLogLines())
            if (logged.contains (c.source + " -> " + written.getFullPathName()))
                line = logged;

        if (c.note != nullptr)
        {
            EXPECT_TRUE (status.endsWith (c.note)) << status;
            EXPECT_TRUE (line.endsWith (c.note)) << run.log();
        }
        else
        {
            // An empty line would pass the checks for absent words below, so the line must be
            // shown to exist first.
            EXPECT_TRUE (line.isNotEmpty()) << run.log();
            EXPECT_FALSE (line.contains ("-bit")) << line;
            EXPECT_FALSE (status.contains ("-bit")) << status;
        }
    });
}

namespace
{
    /** A file's size as the rows name it. */
    juce::String bytesDescription (const juce::File& file)
    {
        return juce::File::descriptionOfSizeInBytes (file.getSize());
    }

    /** How long ffmpeg decodes a file's first audio stream. */
    double decodedAudioSeconds (const juce::File& file)
    {
        // The stream is decoded to a file of its own and that file is measured, so the answer does
        // not rest on what the source's header claims. The folder lives until the length has been
        // read.
        TemporaryFolder decoding;
        return probe (recipe_runs::decodedAudio (file, decoding.getFolder()).getFullPathName()).audioSeconds();
    }
}

// A written file is judged by what its source holds: two Ogg links of 20 s
// each are one file of 40 s, whatever the container's estimate says.
TEST_F (ConversionRecipes, AChainedOggIsConvertedWholeAndKept)
{
    TemporaryFolder sources;
    const auto link = sources.getChildFile ("link.ogg");
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-ac", "2", "-c:a", "libvorbis",
                           link.getFullPathName() }));
    juce::MemoryBlock links;
    ASSERT_TRUE (link.loadFileAsData (links));
    links.append (links.getData(), links.getSize());
    const auto chain = sources.getChildFile ("chain.ogg");
    ASSERT_TRUE (chain.replaceWithData (links.getData(), links.getSize()));
    // Confirms that the doubled file decodes as both links, 20 s and 20 s, before the recipes are
    // judged by that length.
    ASSERT_NEAR (decodedAudioSeconds (chain), 40.0, 0.1);
    ASSERT_LT (probe (chain.getFullPathName()).format["duration"].toString().getDoubleValue(), 35.0) << "the container must misjudge it";

    struct Case { const char* recipe; const char* written; };
    // Two formats, so that the result does not hang on one encoder.
    const Case cases[] { { "convert-to-flac.recipe", "chain.flac" }, { "convert-to-mp3.recipe", "chain.mp3" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        RecipeRun run;
        run.run (c.recipe, { chain.getFullPathName() });

        const auto written = run.output().getChildFile (c.written);
        ASSERT_TRUE (written.existsAsFile()) << run.log();
        EXPECT_NEAR (probe (written.getFullPathName()).format["duration"].toString().getDoubleValue(), 40.0, 0.1);
        // The status must end right after the name and the size, as in " chain.flac, 1.2 MB". A
        // remark about a short source would come behind them and break the match.
        EXPECT_TRUE (run.status (chain.getFullPathName(), 0).endsWith (" " + juce::String (c.written) + ", "
                                                                       + bytesDescription (written)))
            << "no note: nothing of it is short, " << run.status (chain.getFullPathName(), 0);
        EXPECT_TRUE (run.mainMessage().contains ("1 of 1 file written")) << run.mainMessage();
        run.expectProgressOnceFromZeroToHundred();
    }
}

// Where the source is what falls short, the copy holds all there is: it is
// kept, and its row says that the source ends early and how (the engine's
// words for audio it reads, the count of pictures for a video).
TEST_F (ConversionRecipes, ACutSourceIsConvertedAsFarAsItGoesAndSaysSo)
{
    TemporaryFolder sources, scratch;
    const auto fullMp3 = sources.getChildFile ("full.mp3");
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60", "-ac", "2", "-c:a", "libmp3lame",
                           "-b:a", "128k", fullMp3.getFullPathName() }));
    // Keeps the first 30 percent of the bytes. At a constant 128 kbit/s that is about 18 of the 60
    // seconds, well below the limit asserted next.
    const auto cutMp3 = cutCopy (fullMp3, sources.getChildFile ("cut.mp3"), 0.3);
    // What the cut file really holds is found by decoding it, and it is the length the copies are
    // compared with.
    const auto held = decodedAudioSeconds (cutMp3);
    ASSERT_LT (held, 30.0);
    const auto findings = recipe_runs::engineFindings (cutMp3, scratch.getFolder());
    ASSERT_TRUE (findings.warning.isNotEmpty()) << "the engine reads the cut MP3 as whole: the fixture shows nothing";
    // The expected note is built from the engine's own finding on this file, so a change in the
    // engine's wording does not break the test.
    const auto engineWords = " (the source ends early: " + recipe_runs::shownWarning (findings, cutMp3) + ")";

    // Half of a video whose index comes first: ffmpeg reads 2 s from its
    // header but finds well under a second of pictures.
    const auto whole = sources.getChildFile ("whole.mp4");
    // The streams are copied and just the index moves to the front. With the index at the end, the
    // cut would take it away and the file could not be read at all.
    ASSERT_TRUE (ffmpeg ({ "-i", media().path ("clip.mp4"), "-c", "copy", "-movflags", "+faststart", whole.getFullPathName() }));
    const auto cutVideo = cutCopy (whole, sources.getChildFile ("cut.mp4"), 0.5);

    struct Case { const char* recipe; juce::File source; const char* written; juce::String note; };
    // The two audio notes are complete and end the row. The one for video is a beginning: the
    // seconds that follow depend on where the cut falls among the frames.
    const Case cases[] { { "convert-to-flac.recipe",        cutMp3,   "cut.flac", engineWords },
                         { "convert-to-mp3.recipe",         cutMp3,   "cut.mp3",  engineWords },
                         { "convert-video-to-dnxhd.recipe", cutVideo, "cut.mov",  " (the source ends early: its pictures last " } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        RecipeRun run;
        run.run (c.recipe, { c.source.getFullPathName() });

        const auto written = run.output().getChildFile (c.written);
        ASSERT_TRUE (written.existsAsFile()) << run.log();
        const auto result = probe (written.getFullPathName());
        const auto status = run.status (c.source.getFullPathName(), 0);

        // The result tells which kind of case this is: a written file without a video stream is
        // judged by the audio checks.
        if (result.video.isVoid())
        {
            EXPECT_NEAR (result.audioSeconds(), held, 0.1);
            EXPECT_TRUE (status.endsWith (c.note)) << status;
        }
        else
        {
            EXPECT_LT (result.videoSeconds(), 1.5);
            // The added "0." demands a length below one second, as in "its pictures last 0.76 s",
            // set against the 2.00 s that the container still claims.
            EXPECT_TRUE (status.contains (c.note + "0.")) << status;
            EXPECT_TRUE (status.endsWith (" s, its container 2.00 s)")) << status;
        }

        EXPECT_TRUE (run.log().contains (c.note)) << run.log();
        // A short source is no failure of the conversion, so the file counts as written.
        EXPECT_TRUE (run.mainMessage().contains ("1 of 1 file written")) << run.mainMessage();
        run.expectProgressOnceFromZeroToHundred();
    }

    // A file that holds no video at all is no video cut short.
    const auto text = sources.getChildFile ("notes.mp4");
    ASSERT_TRUE (text.replaceWithText ("not a video"));
    RecipeRun run;
    run.run ("convert-video-to-dnxhd.recipe", { text.getFullPathName() });
    EXPECT_EQ (run.status (text.getFullPathName(), 0), "not converted: no video found");
    EXPECT_EQ (run.output().getNumberOfChildFiles (juce::File::findFiles), 0);
}

// A written file that falls short of what its whole source holds is no
// copy: it is removed and its row names both lengths. The ffmpeg here stops
// every file it writes after one second.
TEST_F (ConversionRecipes, AWrittenFileShorterThanItsSourceIsRemovedAndSaysWhy)
{
    TemporaryFolder tools;
    const auto stopping = tools.getChildFile ("ffmpeg-stopping");
    // The script walks through its arguments, appends them again behind the originals with "-t 1"
    // before the last, and then shifts the originals away: "-i in out" becomes "-i in -t 1 out".
    // Calls without "-progress", and those whose last argument is "-", keep their arguments, so
    // probing and measuring still see the whole source.
    ASSERT_TRUE (stopping.replaceWithText ("#!/bin/sh\n"
                                           "# A run that writes (its progress on a pipe, its output last) stops after 1 s.\n"
                                           "case \" $* \" in *\" -progress \"*) ;; *) exec /usr/bin/ffmpeg \"$@\" ;; esac\n"
                                           "n=$#; i=0\n"
                                           "for a; do i=$((i+1)); if [ $i -eq $n ] && [ \"$a\" != - ]; then set -- \"$@\" -t 1; fi; set -- \"$@\" \"$a\"; done\n"
                                           "shift $n\n"
                                           "exec /usr/bin/ffmpeg \"$@\"\n", false, false, "\n"));
    ASSERT_TRUE (stopping.setExecutePermission (true));

    struct Case { const char* recipe; const char* source; juce::String status; };
    // The sources last 3 s and 2 s and the writes stop at 1 s. The MP3 status is given only up to
    // "1.0" because encoder frames may add some hundredths; the check below compares beginnings
    // for that reason.
    const Case cases[] { { "convert-to-flac.recipe",        "tone.wav", "not converted: the written file lasts 1.00 s, the source holds 3.00 s" },
                         { "convert-to-mp3.recipe",         "tone.wav", "not converted: the written file lasts 1.0" },
                         { "convert-video-to-dnxhd.recipe", "clip.mp4", "not converted: the written file lasts 1.00 s, the source holds 2.00 s" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        // The run starts without the usual entry, and the script takes ffmpeg's place in the
        // store.
        RecipeRun run (false);
        run.app.setStoreEntry ("allowed_apps", "ffmpeg", stopping.getFullPathName());
        run.run (c.recipe, { media().path (c.source) });

        EXPECT_TRUE (run.status (media().path (c.source), 0).startsWith (c.status)) << run.status (media().path (c.source), 0);
        // The shortened file was complete as a file, so it is there at some point and has to be
        // deleted after the comparison.
        EXPECT_EQ (run.output().getNumberOfChildFiles (juce::File::findFiles), 0) << run.log();
        EXPECT_TRUE (run.mainMessage().contains ("0 of 1 file written")) << run.mainMessage();
    }
}

TEST_F (ConversionRecipes, Mp3KeepsTheChannelsItCarriesAndMixesMoreDownAtTheSourcesLoudness)
{
    struct Case { const char* recipe; const char* source; const char* written; int channels; bool mixedDown; };
    // One and two channels pass through as they are, and six become two. The mix down is tried
    // through both recipes, on audio alone and on the sound of a video.
    const Case cases[] { { "convert-to-mp3.recipe",         "tone.wav",     "tone.mp3",     1, false },
                         { "convert-to-mp3.recipe",         "clip.mp4",     "clip.mp3",     2, false },
                         { "convert-to-mp3.recipe",         "surround.wav", "surround.mp3", 2, true },
                         { "extract-mp3-from-video.recipe", "surround.mp4", "surround.mp3", 2, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.recipe) + " " + c.source);
        RecipeRun run;
        const auto source = media().path (c.source);
        run.run (c.recipe, { source });

        const auto written = run.output().getChildFile (c.written);
        ASSERT_TRUE (written.existsAsFile()) << run.log();
        EXPECT_EQ (run.output().getNumberOfChildFiles (juce::File::findFiles), 1);
        EXPECT_EQ (run.temp().getNumberOfChildFiles (juce::File::findFiles), 0) << "what the mix down needed is removed";
        const auto result = probe (written.getFullPathName());
        EXPECT_EQ (result.audio["codec_name"].toString(), "mp3");
        EXPECT_EQ (result.channels(), c.channels);
        EXPECT_NEAR (result.audioSeconds(), probe (source).audioSeconds(), frameSeconds);

        // The listener hears the programme as loud as the source, whatever the layout.
        const auto before = recipe_runs::measure (juce::File (source));
        const auto after = recipe_runs::measure (written);
        // Confirms the source's layout first: 6 channels for the mixed cases, otherwise the number
        // the MP3 must also have.
        ASSERT_EQ (before.channels, c.mixedDown ? 6 : c.channels);
        EXPECT_NEAR (after.integrated, before.integrated, 0.3) << run.log();
        // Summing channels can push peaks over full scale, so the true peak is checked as well as
        // the loudness.
        EXPECT_LE (after.truePeak, 0.0);

        const auto status = run.status (source, 0);
        // Both sides are truth values, so this demands the note where channels were mixed and
        // forbids it where they were not.
        EXPECT_EQ (status.contains ("5.1 mixed down to stereo"), c.mixedDown) << status;

        if (c.mixedDown)
        {
            const auto marker = juce::String ("(5.1 mixed down to stereo with the standard coefficients at the source's loudness, ");
            EXPECT_TRUE (status.contains (marker) && status.endsWith (" LUFS)")) << status;
            // The figure follows the marker directly, and the number is read up to the unit:
            // "-14.2 LUFS)" gives -14.2. It must be the source's loudness as the reference meter
            // finds it.
            EXPECT_NEAR (status.fromFirstOccurrenceOf (marker, false, false).getDoubleValue(), before.integrated, 0.15) << status;
            EXPECT_TRUE (run.log().contains ("5.1 mixed down to stereo")) << run.log();
        }

        EXPECT_TRUE (run.mainMessage().contains ("1 of 1 file written")) << run.mainMessage();
        run.expectProgressOnceFromZeroToHundred();
    }
}

TEST_F (ConversionRecipes, TheAudioOfAnMxfWithTwoMonoTracksIsWrittenAsTheirPair)
{
    // What each track holds, as 24-bit samples.
    const auto digest = [] (const juce::String& path, const juce::StringArray& selection)
    {
        // Both files are decoded to the same 24-bit samples before they are hashed, so WAV, FLAC
        // and MXF can be compared with one another.
        juce::StringArray arguments { "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", path };
        arguments.addArray (selection);
        arguments.addArray ({ "-c:a", "pcm_s24le", "-f", "md5", "-" });
        return runCommand (arguments).output.trim();
    };

    const auto mxf = media().path ("spot.mxf");
    struct Case { const char* recipe; const char* written; bool lossless; };
    const Case cases[] { { "extract-audio-from-video.recipe", "spot.wav",  true },
                         { "convert-to-flac.recipe",          "spot.flac", true },
                         { "extract-mp3-from-video.recipe",   "spot.mp3",  false },
                         { "convert-to-mp3.recipe",           "spot.mp3",  false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        RecipeRun run;
        run.run (c.recipe, { mxf });
        const auto written = run.output().getChildFile (c.written);
        ASSERT_TRUE (written.existsAsFile()) << run.log();
        EXPECT_EQ (probe (written.getFullPathName()).channels(), 2);

        if (c.lossless)
        {
            // The pan filter picks one channel of the pair, c0 for the left and c1 for the right,
            // and its samples must be those of the track with the same number. A swap, a mix or a
            // changed level would alter the digest.
            EXPECT_EQ (digest (written.getFullPathName(), { "-af", "pan=mono|c0=c0" }), digest (mxf, { "-map", "0:a:0" }));
            EXPECT_EQ (digest (written.getFullPathName(), { "-af", "pan=mono|c0=c1" }), digest (mxf, { "-map", "0:a:1" }));
        }
        else
        {
            // Each channel as loud as its track.
            TemporaryFolder parts;
            const auto loudnessOf = [&parts] (const juce::String& path, const juce::StringArray& selection)
            {
                // A name not yet in use for each call: without "-y", ffmpeg refuses to write over
                // a file that exists, and the measurement would then read the part from the call
                // before.
                const auto part = parts.getFolder().getNonexistentChildFile ("part", ".wav");
                juce::StringArray arguments { "ffmpeg", "-nostdin", "-v", "error", "-i", path };
                arguments.addArray (selection);
                arguments.addArray ({ "-c:a", "pcm_f32le", part.getFullPathName() });
                recipe_runs::run (arguments);
                return recipe_runs::measure (part).integrated;
            };

            // An MP3 cannot match sample for sample, so loudness stands in for the digest. The
            // second track was made 6 dB quieter, far more than the 0.3 allowed, so exchanged
            // channels would still be noticed.
            for (int channel = 0; channel < 2; ++channel)
                EXPECT_NEAR (loudnessOf (written.getFullPathName(), { "-af", "pan=mono|c0=c" + juce::String (channel) }),
                             loudnessOf (mxf, { "-map", "0:a:" + juce::String (channel) }), 0.3) << channel;
        }
    }
}
