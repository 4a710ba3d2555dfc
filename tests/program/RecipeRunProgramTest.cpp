/*
 * Runs the real program, whose path comes from KORVANTIX_APP, as a child process and checks from
 * outside what it does. Most of a test's input goes in through the command line, a temporary home
 * folder, a loopback server and simulated keys. The results come back through log.txt in the data
 * folder, the files and stores beside it, and the exit code. Tests wait for a log line before they
 * act, so the lines a recipe echoes work as signals between the two processes. Settings and
 * publisher keys have to be on disk before the start, and a window needs the focus before keys are
 * sent to it.
 */
#include <gtest/gtest.h>

#include "ProgramProcess.h"
#include "ProgramScreen.h"
#include "app/NamedStores.h"
#include "platform/FolderWalk.h"
#include "recipes/DefaultRecipePackage.h"
#include "recipes/RecipePackageSync.h"
#include "recipes/RecipeSelection.h"
#include "script/JavascriptLiteral.h"
#include "ui/InterfaceUser.h"
#include "ui/TNLookAndFeel.h"
#include "support/JucePrinters.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "RecipeFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <ebur128.h>

#include <cmath>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using program_testing::ChildProcess;
    using program_testing::runTool;
    using testing_support::LoopbackHttpServer;
    using testing_support::TemporaryFolder;

    using program_testing::waitUntil;

    /** A stereo programme that is not one steady tone, so that the gates and
        the K-weighting matter: a tone whose level steps, with some noise. */
    juce::AudioBuffer<float> makeProgramme (double sampleRate, int seconds)
    {
        // The cast binds before the multiplication, so 48000.0 and 9 seconds give 432000 frames
        // for each of the two channels.
        juce::AudioBuffer<float> buffer (2, (int) sampleRate * seconds);
        // The fixed seed makes two calls with the same arguments return identical samples.
        // ThePackagedRecipesMeasureAndAdjustFiles needs this: it measures one copy and works out
        // the gain for a second one from it.
        juce::Random random (17);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = i / sampleRate;
            // Seconds 2, 5, 8 and so on are quiet. The step from 0.25 to 0.03 is about 18 dB, more
            // than the 10 LU of the relative gate, so a meter that leaves the gate out gets a
            // different result.
            const auto level = (int (t) % 3 == 2) ? 0.03 : 0.25;
            const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t);
            buffer.setSample (0, i, (float) (level * tone + 0.02 * (random.nextFloat() - 0.5)));
            // The right channel has 0.7 of the tone, about 3 dB less, and draws its own random
            // number, so the channels are not copies of each other and a meter that mixes them up
            // shows.
            buffer.setSample (1, i, (float) (0.7 * level * tone + 0.02 * (random.nextFloat() - 0.5)));
        }

        return buffer;
    }

    // Writes a two-channel, 24-bit file, so the buffer needs two channels. The writer owns the
    // stream and is destroyed on return, which completes the header before a caller reads the file
    // or starts the program.
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        // A FileOutputStream on an existing file starts at its end, so an older file would stay in
        // front of the new data.
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 24, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    /** The oracle: libebur128's integrated loudness of the file as written. */
    double referenceLoudness (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // The true hands the stream over even when no reader can be made, so it is deleted in that
        // case too.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        // An unreadable file gives 0.0, which looks like a loudness. The first test also asks for
        // a reference below -10, and that check fails on this value.
        if (reader == nullptr)
            return 0.0;

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

        auto* state = ebur128_init (reader->numChannels, (unsigned long) reader->sampleRate, EBUR128_MODE_I);
        // libebur128 takes interleaved samples while JUCE keeps one array per channel. Channel c
        // of frame i goes to i * channels + c: in stereo, frame 5 of the right channel lands at
        // index 11.
        std::vector<float> interleaved ((size_t) buffer.getNumSamples() * reader->numChannels);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < (int) reader->numChannels; ++c)
                interleaved[(size_t) i * reader->numChannels + (size_t) c] = buffer.getSample (c, i);

        // The count is in frames, not in single samples, so it is not multiplied by the number of
        // channels.
        ebur128_add_frames_float (state, interleaved.data(), (size_t) buffer.getNumSamples());
        double loudness = 0.0;
        ebur128_loudness_global (state, &loudness);
        ebur128_destroy (&state);
        return loudness;
    }

    /** Measures every item, sets its status, reads the status back from the
        main view's item tree once it is applied, and logs both. */
    const std::string measuringRecipeBody = R"JS(
function formatNumber(value, decimals)
{
    var scale = 1;
    for (var d = 0; d < decimals; d++)
        scale = scale * 10;
    var scaled = Math.round(value * scale);
    var sign = "";
    if (scaled < 0) { sign = "-"; scaled = 0 - scaled; }
    var fraction = scaled % scale;
    var whole = Math.round((scaled - fraction) / scale);
    var fractionText = "" + fraction;
    while (fractionText.length < decimals)
        fractionText = "0" + fractionText;
    return sign + whole + "." + fractionText;
}

function LevelFileAnalyse_Progress(path, value)
{
    setProgress(100 * value);
}

function main()
{
    var files = getFiles();
    echo("items: " + files.length);

    for (var i = 0; i < files.length; i++)
    {
        var result = levelFileAnalyse(files[i].path, { "AdjustTargetType": "LUFS", "AdjustTargetLevel": -23 });
        var text = "integrated " + formatNumber(result.LUFS, 3) + " LUFS";
        setFileProperty(files[i].path, files[i].index, "file_status", text);
        echo("measured " + text);

        var status = "";
        for (var tries = 0; tries < 50 && status != text; tries++)
        {
            sleepMs(100);
            status = getFileStatus(files[i].path, files[i].index);
        }
        echo("file status: " + status);
    }
}
)JS";

    // GoogleTest makes a new instance for each test, so every test begins with an empty home
    // folder and its own server. Starts within one test share these, which is how a later start
    // finds the data folder of an earlier one.
    class RecipeRunProgramTest : public testing::Test
    {
    protected:
        // Sets up what has to be there before a program starts: the server's answer and a runtime
        // folder that no one but its owner can enter.
        RecipeRunProgramTest()
        {
            server.addText ("POST", "/time/", "1700000000\n");
            ::chmod (runtime.getFolder().getFullPathName().toRawUTF8(), 0700);
        }

        // Starts the program with the given arguments and returns at once, so callers wait for a
        // log line next. It uses EXPECT because the fatal assertions of GoogleTest need a function
        // that returns void, so a process that failed to start is returned as well.
        std::unique_ptr<ChildProcess> startProgram (const juce::StringArray& arguments = {})
        {
            juce::StringArray argv { juce::String::fromUTF8 (std::getenv ("KORVANTIX_APP")) };
            argv.addArray (arguments);

            // Built anew for each start from the same folders and server, so two processes of one
            // test work on the same data.
            auto environment = program_testing::makeProgramEnvironment (home.getFolder(), runtime.getFolder(), server.getRoot());

            auto process = std::make_unique<ChildProcess> (argv, environment, true);
            EXPECT_TRUE (process->isStarted());
            return process;
        }

        // Names the folder without creating it. Code that writes there before the first start
        // makes it itself.
        juce::File dataFolder() const   { return home.getFolder().getChildFile (".config/korvantix.app_data"); }

        /** The texts of the log lines, without their stamps: from the last
            "initialized" line on, from the given one (counting from 1) up to the
            next, or with 0 all of them. A second start that hands its command
            line over writes its own lines too. */
        juce::StringArray sessionLog (int session = -1) const
        {
            // The file is read again at each call, so a waiting condition sees new lines. A file
            // that does not exist yet gives no lines rather than an error.
            juce::StringArray lines, texts;
            lines.addLines (dataFolder().getChildFile ("log.txt").loadFileAsString());
            int sessions = 0;

            for (const auto& line : lines)
            {
                // A line counts as stamped when its fourth word contains a colon and at least one
                // word follows. "a b c 12:30:05 ready" becomes "ready". A line without such a
                // fourth word is kept whole.
                const auto parts = juce::StringArray::fromTokens (line, " ", {});
                const auto text = parts.size() >= 5 && parts[3].containsChar (':')
                                    ? line.fromFirstOccurrenceOf (parts[3] + " ", false, false) : line;

                if (text.startsWith ("initialized - build date"))
                {
                    // Counted before the line is added, so the "initialized" line belongs to the
                    // session it opens.
                    ++sessions;

                    // With the default of -1, each further start throws away what was gathered, so
                    // that the last session remains at the end of the loop.
                    if (session < 0)
                        texts.clearQuick();
                }

                // With session 2 and three starts in the file, lines are kept while the count is
                // 2, from the second "initialized" line up to the third. With 0 or -1 each line is
                // added, and -1 relies on the clearing above.
                if (session <= 0 || sessions == session)
                    texts.add (text);
            }

            return texts;
        }

        // Matches the beginning of a line and looks at the last session alone. Once another
        // process has written its own "initialized" line, earlier lines are no longer found here,
        // and a test that makes further starts has to count over the whole log.
        bool logHas (const juce::String& start) const
        {
            for (const auto& text : sessionLog())
                if (text.startsWith (start))
                    return true;

            return false;
        }

        // Requires an exit with code 0 within 15 seconds of SIGTERM. A process that the signal
        // itself killed would not have exited with a code of its own, so this checks that the
        // program handles the signal and closes down.
        void stop (ChildProcess& program)
        {
            program.sendSignal (SIGTERM);
            EXPECT_EQ (program.waitForExit (15000), 0);
        }

        // Reads settings.xml from disk at each call. A missing file, broken XML and an unknown key
        // all give an empty string, so a comparison with a non-empty value fails on each of them.
        juce::String setting (const char* key) const
        {
            if (auto xml = juce::parseXML (dataFolder().getChildFile ("settings.xml")))
                if (auto* value = xml->getChildByAttribute ("name", key))
                    return value->getStringAttribute ("val");

            return {};
        }

        /** A publisher the user trusts: the test's own key in the "spices" store. */
        bool trustTestPublisher() const
        {
            // The tests call this before the first start, when no program has made the folder yet.
            dataFolder().createDirectory();
            NamedStores stores ([this] { return dataFolder(); }, {});
            return stores.setValue ("spices", "tester-pub", juce::String (recipes_testing::getTestKeys().user.getSpice()));
        }

        // As members these outlive the locals of a test body, so the child process object goes
        // before the folders and the server it was started with.
        LoopbackHttpServer server;
        TemporaryFolder home, runtime, scratch;
    };

    // Measures the same file twice, once with libebur128 in this process and once through a recipe
    // in the program, and compares the two numbers.
    TEST_F (RecipeRunProgramTest, ARunFromTheCommandLineMeasuresTheFileAsTheReferenceDoes)
    {
        // startProgram uses this variable without a check, so each test stops here when it is
        // missing.
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";

        // The key that signs the recipe has to be the one that trustTestPublisher entered in the
        // store, so both come from getTestKeys().user.
        const auto& key = recipes_testing::getTestKeys().user;
        ASSERT_TRUE (trustTestPublisher());

        recipes_testing::RecipeSpec spec;
        spec.title = "Measure";
        spec.body = measuringRecipeBody;
        const auto recipe = recipes_testing::writeRecipe (scratch.getChildFile ("measure.recipe"), spec, key);

        const auto wav = scratch.getChildFile ("programme.wav");
        ASSERT_TRUE (writeWav (wav, makeProgramme (48000.0, 9), 48000.0));
        const auto reference = referenceLoudness (wav);

        // The very first start names the recipe, its file and "-run": the
        // start-up reset of the selection, which comes later, must keep it.
        auto program = startProgram ({ recipe.getFullPathName(), wav.getFullPathName(), "-run" });

        // The run is asynchronous. Its closing line tells that the lines looked for below are
        // written, and the log is printed if it does not come in time.
        ASSERT_TRUE (waitUntil ([this] { return logHas ("recipe finished"); })) << sessionLog().joinIntoString ("\n");
        // One copy of the log serves all checks, so they judge the same text even if the program
        // writes on.
        const auto log = sessionLog();

        EXPECT_TRUE (log.contains ("loaded recipe")) << log.joinIntoString ("\n");
        EXPECT_TRUE (log.contains ("items: 1")) << log.joinIntoString ("\n");

        juce::String measured, status;

        // Cuts the labels off, so that what is left can be compared as text. "measured integrated
        // -14.250 LUFS" and "file status: integrated -14.250 LUFS" both leave "integrated -14.250
        // LUFS".
        for (const auto& text : log)
        {
            if (text.startsWith ("measured integrated "))
                measured = text.fromFirstOccurrenceOf ("measured ", false, false);

            if (text.startsWith ("file status: "))
                status = text.fromFirstOccurrenceOf ("file status: ", false, false);
        }

        // If both lines were missing, two empty strings would be equal and the next check would
        // pass. Asking for the unit first rules that out.
        ASSERT_TRUE (measured.endsWith (" LUFS")) << log.joinIntoString ("\n");
        // The recipe reads the status back up to 50 times, 100 ms apart, so a view that is updated
        // within about five seconds still passes.
        EXPECT_EQ (status, measured) << "the item's status shows the measurement";

        // getDoubleValue reads the number at the start and stops at the unit, so " LUFS" need not
        // be cut off.
        const auto value = measured.fromFirstOccurrenceOf ("integrated ", false, false).getDoubleValue();
        EXPECT_NEAR (value, reference, 0.1) << measured;
        // Guards the oracle itself: a file that could not be read gives 0.0 and fails here.
        EXPECT_LT (reference, -10.0);

        stop (*program);
    }

    // Runs two recipes that are awkward to end, one by what it leaves behind and one by never
    // coming back from a call. Both must still lead to exit code 0 and a closed session.
    TEST_F (RecipeRunProgramTest, TheProgramEndsCleanlyAfterARunThatLeftADeepValueOrDidNotStop)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";

        const auto& key = recipes_testing::getTestKeys().user;
        ASSERT_TRUE (trustTestPublisher());

        struct Case
        {
            const char* name;
            const char* uuid;
            juce::String body;
            bool waitsForTheEnd;     // else SIGTERM comes while the native still works
            bool leftBehind;         // the run never saw a stop, so the program ends without it
        };

        // The numbers behind the two bodies: 200000 arrays each inside the next, so a release that
        // recurses goes that deep. Then twenty doublings give a text of 1,048,576 letters, and
        // nineteen doublings plus the "b" a needle of 524,289, which matches all but its last
        // letter wherever it is tried.
        const Case cases[] = {
            // Released when the run's interpreter goes, on the message thread.
            { "deep global", "0123456789abcdef0123456789abcd01",
              "var g = 0;\nfunction main() { var a = []; for (var i = 0; i < 200000; i++) a = [a]; g = a; echo('built'); }\n", true, false },
            // The interpreter's own indexOf never looks at a stop: a needle of
            // half a megabyte that misses only in its last letter, at each of a
            // megabyte's places, is hours of work inside one native call.
            { "busy native", "0123456789abcdef0123456789abcd02",
              "function main() { var h = 'a'; for (var i = 0; i < 20; i++) h = h + h;\n"
              "  var n = 'a'; for (var i = 0; i < 19; i++) n = n + n; n = n + 'b';\n"
              "  echo('built'); echo(h.indexOf(n)); }\n", false, true },
        };

        for (const auto& c : cases)
        {
            // Names the case in each failure message, since both go through the same lines.
            SCOPED_TRACE (c.name);
            recipes_testing::RecipeSpec spec;
            spec.title = c.name;
            spec.uuid = c.uuid;
            spec.body = c.body.toStdString();
            // Gives each case a file of its own: "deep global" becomes deep-global.recipe.
            const auto recipe = recipes_testing::writeRecipe (scratch.getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + ".recipe"), spec, key);

            // Each session's lines only.
            dataFolder().getChildFile ("log.txt").deleteFile();
            auto program = startProgram ({ recipe.getFullPathName(), "-run" });
            // "built" comes after the value is complete and, in the second case, directly before
            // the long call. A signal sent earlier would meet a run that is still in its loop,
            // which is another situation than the one to test.
            ASSERT_TRUE (waitUntil ([this] { return logHas ("built"); }, 60000)) << sessionLog().joinIntoString ("\n");

            // The second recipe cannot get here, since its native call does not return, so waiting
            // for the end would just run into the time limit.
            if (c.waitsForTheEnd)
            {
                ASSERT_TRUE (waitUntil ([this] { return logHas ("recipe finished"); }, 60000)) << sessionLog().joinIntoString ("\n");
            }

            program->sendSignal (SIGTERM);
            // The output is read while the program closes. A process that fills its pipe with no
            // one reading blocks on the write and would then not exit.
            juce::MemoryOutputStream output;

            while (program->readSomeOutput (output, 1000) && program->isRunning()) {}

            const auto exitCode = program->waitForExit (30000);
            // The loop above can end because the process is gone while text is still in the pipe.
            // This fetches the rest before the output is searched.
            while (program->readSomeOutput (output, 100)) {}

            EXPECT_EQ (exitCode, 0) << output.toString();
            // Exit code 0 alone does not tell how the end came about, so the output must not
            // mention force either.
            EXPECT_FALSE (output.toString().contains ("by force")) << output.toString();
            auto log = sessionLog();
            // A log that ends in a line break leaves an empty last entry, which would otherwise be
            // taken for the last line.
            log.removeEmptyStrings();
            EXPECT_EQ (log.strings.getLast(), "close session") << log.joinIntoString ("\n");
            // Checks both directions: the message has to be there for the run that could not stop
            // and has to be absent for the run that had finished.
            EXPECT_EQ (log.contains ("a recipe run did not end: the program closes without it"), c.leftBehind)
                << log.joinIntoString ("\n");
        }
    }

    // Starts the program twice on one data folder and counts the install lines of each session.
    // The log is kept between the starts, which is why the sessions are told apart by number.
    TEST_F (RecipeRunProgramTest, AFreshDataFolderGetsTheDefaultPackageOnceOnly)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";
        const auto recipes = dataFolder().getChildFile ("recipes");
        const auto countInstalled = [this] (int session)
        {
            int count = 0;

            for (const auto& text : sessionLog (session))
                if (text.startsWith ("Add recipe ok "))
                    ++count;

            return count;
        };

        // The stream reads the built-in data in place instead of copying it, and the true hands
        // the stream to the ZipFile, which deletes it.
        juce::ZipFile package (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);
        const auto entries = package.getNumEntries();
        // With no entries the wait below would be over at once, as 0 installed equals 0 expected,
        // and the test would prove nothing.
        ASSERT_GT (entries, 0);

        auto first = startProgram();
        // The count has to equal the number of entries, so one recipe that does not install is
        // enough to make the wait fail.
        ASSERT_TRUE (waitUntil ([&] { return countInstalled (1) == entries; })) << sessionLog().joinIntoString ("\n");
        stop (*first);

        for (int i = 0; i < entries; ++i)
            EXPECT_TRUE (recipes.getChildFile (package.getEntry (i)->filename).existsAsFile()) << package.getEntry (i)->filename;

        // Read after the first program has exited, so the value is what it left on disk for the
        // next start.
        EXPECT_EQ (setting ("recipe_package_hash"),
                   RecipePackageSync::getPackageHash (DefaultRecipePackage::data, DefaultRecipePackage::size));

        // A recipe the user deleted while others remain does not come back.
        const auto removed = recipes.getChildFile (package.getEntry (0)->filename);
        // A single file goes and the log of the first session stays, so the second start finds a
        // folder that is not empty.
        ASSERT_TRUE (removed.deleteFile());

        // The program takes SIGTERM on a timer tick, and that tick also takes
        // the start-up steps: the package sync has had its chance once it ended.
        auto second = startProgram();
        ASSERT_TRUE (waitUntil ([this] { return sessionLog (2).contains ("ready"); })) << sessionLog().joinIntoString ("\n");
        stop (*second);

        // Checked once the program has exited, when no late step can still copy the file back.
        // Session 2 leaves out the install lines of the first start.
        EXPECT_EQ (countInstalled (2), 0) << sessionLog (2).joinIntoString ("\n");
        EXPECT_FALSE (removed.exists());
    }

    // Keeps one program open and sends it work through further starts, which hand over their
    // command line and exit. The recipes are those of the default package, so no test key is
    // entered in the store.
    TEST_F (RecipeRunProgramTest, ThePackagedRecipesMeasureAndAdjustFiles)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";

        // The space in the name is part of the test: the path has to come through the command
        // line, the hand-over and the output name in one piece.
        const auto wav = scratch.getChildFile ("take one.wav");
        ASSERT_TRUE (writeWav (wav, makeProgramme (44100.0, 8), 44100.0));
        const auto reference = referenceLoudness (wav);
        const auto recipes = dataFolder().getChildFile ("recipes");

        auto program = startProgram();
        // Both conditions are needed: the recipe files must be installed before a path to them is
        // passed on, and the program must be ready to receive it.
        ASSERT_TRUE (waitUntil ([&] { return recipes.getChildFile ("audio-gain.recipe").existsAsFile() && logHas ("ready"); }))
            << sessionLog().joinIntoString ("\n");

        // Counts over the whole log, because every further start writes an "initialized" line and
        // the default session would begin after it.
        const auto finishedRuns = [this]
        {
            const auto log = sessionLog (0);
            return (int) std::count (log.begin(), log.end(), juce::String ("recipe finished"));
        };
        // Returns true once the first program has finished one more run. The second process has to
        // exit with 0 within 15 seconds, and that is the hand-over rather than the end of the run.
        const auto runRecipe = [&] (const char* name, const juce::File& item)
        {
            // Taken before the start. A short run could end before a later count, which would then
            // already include it, and the wait would never see an increase.
            const auto finishedBefore = finishedRuns();
            auto second = startProgram ({ recipes.getChildFile (name).getFullPathName(), item.getFullPathName(), "-run" });
            EXPECT_EQ (second->waitForExit (15000), 0);
            return waitUntil ([&] { return finishedRuns() > finishedBefore; });
        };

        // A take already at -23 LUFS passes the check, so no offer of
        // corrected copies waits for an answer.
        const auto atTarget = scratch.getChildFile ("take at target.wav");
        auto scaled = makeProgramme (44100.0, 8);
        // Scaling moves the integrated loudness by the same number of decibels. A reference of -13
        // needs -10 dB, a factor of about 0.316, and the relative gate moves along with the
        // signal.
        scaled.applyGain ((float) std::pow (10.0, (-23.0 - reference) / 20.0));
        ASSERT_TRUE (writeWav (atTarget, scaled, 44100.0));
        // Measured again from the file, so the comparison uses what was really written and not the
        // target of the calculation.
        const auto atTargetReference = referenceLoudness (atTarget);

        ASSERT_TRUE (runRecipe ("ebu-r128.recipe", atTarget)) << sessionLog (0).joinIntoString ("\n");
        // The rest starts with the number and runs on to the end of the log. The two checks below
        // therefore cut it themselves, one at the unit and one at the line break.
        const auto measuredLine = sessionLog (0).joinIntoString ("\n").fromLastOccurrenceOf ("EBU R128: " + atTarget.getFullPathName() + ": integrated ", false, false);
        EXPECT_NEAR (measuredLine.upToFirstOccurrenceOf (" LUFS", false, false).getDoubleValue(), atTargetReference, 0.1) << measuredLine;
        EXPECT_TRUE (measuredLine.upToFirstOccurrenceOf ("\n", false, false).endsWith (": within target")) << measuredLine;

        ASSERT_TRUE (runRecipe ("audio-gain.recipe", wav)) << sessionLog (0).joinIntoString ("\n");
        const auto output = dataFolder().getChildFile ("output/audio-gain/take one_gain.wav");
        ASSERT_TRUE (output.existsAsFile()) << sessionLog (0).joinIntoString ("\n");
        // The written copy is measured by libebur128, so the program's own meter cannot hide a
        // wrong gain.
        EXPECT_NEAR (referenceLoudness (output), -23.0, 0.1);
        EXPECT_TRUE (sessionLog (0).joinIntoString ("\n").contains ("Audio gain: " + wav.getFullPathName() + " -> "
                                                                     + output.getFullPathName() + ": gain "))
            << sessionLog (0).joinIntoString ("\n");

        // Looks at all sessions, since the processes that handed over their command line wrote
        // lines as well.
        for (const auto& text : sessionLog (0))
            EXPECT_FALSE (text.contains ("does not exist") || text.contains ("not available")) << text;

        stop (*program);
    }

    //==============================================================================
    /** Recipes that talk to the user through the dialog view. */
    class RecipeDialogProgramTest : public RecipeRunProgramTest
    {
    protected:
        // Enters the test key for all tests of this class and of the classes derived from it,
        // before any program starts. The base constructor has run by then, so the home folder
        // exists.
        RecipeDialogProgramTest()
        {
            dataFolder().createDirectory();
            NamedStores stores ([this] { return dataFolder(); }, {});
            EXPECT_TRUE (stores.setValue ("spices", "tester-pub", juce::String (recipes_testing::getTestKeys().user.getSpice())));
        }

        /** Writes the signed recipe and runs its main on one item from the command line. */
        std::unique_ptr<ChildProcess> runRecipe (const std::string& body)
        {
            recipes_testing::RecipeSpec spec;
            spec.title = "Dialog";
            spec.body = body;
            const auto recipe = recipes_testing::writeRecipe (scratch.getChildFile ("dialog.recipe"), spec,
                                                              recipes_testing::getTestKeys().user);
            const auto item = scratch.getChildFile ("item.wav");
            // One second at 8000 Hz is enough, as the item is there to give the recipe something
            // to run on. It keeps the start short.
            EXPECT_TRUE (writeWav (item, makeProgramme (8000.0, 1), 8000.0));
            return startProgram ({ recipe.getFullPathName(), item.getFullPathName(), "-run" });
        }

        // Returns the whole line, label included, or an empty string when there is none, so
        // callers can use it both as a waiting condition and for an exact comparison.
        juce::String lastLineStarting (const juce::String& start) const
        {
            const auto log = sessionLog();

            // The index is lowered before it is tested: three lines are visited as 2, 1, 0, and an
            // empty log is not visited at all.
            for (int i = log.size(); --i >= 0;)
                if (log[i].startsWith (start))
                    return log[i];

            return {};
        }

        /** The X id of the first visible window with this exact title, once there is one. */
        static juce::String findWindow (const juce::String& title)
        {
            // Stays empty when no window appears within 60 seconds. Callers check the id, so the
            // result of the wait is not needed.
            juce::String id;
            waitUntil ([&]
            {
                // xdotool treats the name as a pattern. The anchors and the escaping turn it into
                // an exact match, so a longer title that contains this one is not found.
                const auto found = runTool ({ "xdotool", "search", "--onlyvisible", "--name",
                                              "^" + escapeForPattern (title) + "$" });
                id = found.trim().upToFirstOccurrenceOf ("\n", false, false).trim();
                return id.isNotEmpty();
            }, 60000);
            return id;
        }

        // Puts a backslash before everything except letters, digits and spaces: "korvantix.app"
        // becomes "korvantix\.app". Unescaped, the dot would match any character.
        static juce::String escapeForPattern (const juce::String& text)
        {
            juce::String escaped;

            for (auto c : text)
                escaped << (juce::CharacterFunctions::isLetterOrDigit (c) || c == ' ' ? "" : "\\") << juce::String::charToString (c);

            return escaped;
        }

        /** Gives the window the X input focus and waits until the server reports
            it there: keys sent before that go wherever the focus was. What the
            program does with the focus inside the window is its own business,
            and what the tests check. */
        static bool focusWindow (const juce::String& id)
        {
            // Asks for the focus again on every try instead of once, since the X server refuses it
            // to a window that is not viewable yet.
            return waitUntil ([&]
            {
                runTool ({ "xdotool", "windowfocus", "--sync", id });
                return runTool ({ "xdotool", "getwindowfocus" }).trim() == id;
            }, 30000);
        }

        // The "--" ends the options, so a text that begins with a dash is typed and not read as
        // one. The pause between keys makes long texts slow, hence the longer time limit.
        static void typeText (const juce::String& text)
        {
            runTool ({ "xdotool", "type", "--delay", "20", "--", text }, 60000);
        }

        // The keys go to whatever holds the focus, so focusWindow has to have succeeded first.
        // They are pressed one after another, in the order given.
        static void pressKeys (const juce::StringArray& keys)
        {
            juce::StringArray command { "xdotool", "key", "--delay", "20" };
            command.addArray (keys);
            runTool (command);
        }

        /** Whether the screen shows the dialog view where the main view places
            a dialog of this content size, with its frame drawn: a dialog that
            announces nothing itself (the gate's prompt) is on screen, and keys
            sent now reach it. */
        bool showsDialog (const juce::String& window, int contentWidth, int contentHeight)
        {
            juce::StringPairArray geometry;

            // Each line has the form WIDTH=800 and is split at the first equals sign into a name
            // and a value.
            for (const auto& line : juce::StringArray::fromLines (runTool ({ "xdotool", "getwindowgeometry", "--shell", window })))
                geometry.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

            // The dialog's place is relative to the window, while the picture shows the whole
            // screen. With the window at 100, 50 and the dialog at 30, 40 inside it, the frame
            // begins at 130, 90.
            const auto place = InterfaceUser::placeDialog (geometry["WIDTH"].getIntValue(), geometry["HEIGHT"].getIntValue(),
                                                           contentWidth, contentHeight)
                                   + juce::Point<int> (geometry["X"].getIntValue(), geometry["Y"].getIntValue());

            const auto file = scratch.getChildFile ("screen.png");
            // If the capture fails, there must be no picture left from an earlier try that would
            // be read instead.
            file.deleteFile();
            runTool ({ "import", "-window", "root", file.getFullPathName() });
            const auto screen = juce::ImageFileFormat::loadFrom (file);

            // The recipe carries no palette: the first one, as the program applies it.
            TNLookAndFeel lookAndFeel;
            lookAndFeel.setPalette (juce::StringArray::fromTokens (RecipePalettes[0].colours, ",", {}));
            const auto frame = lookAndFeel.getPaletteColour (1).getARGB(), fill = lookAndFeel.getPaletteColour (3).getARGB();

            // Without a picture, or with the dialog partly off the screen, the pixels would mean
            // nothing. If the two colours were equal, a plain area would pass for a dialog.
            if (! screen.isValid() || place.isEmpty() || ! screen.getBounds().contains (place) || frame == fill)
                return false;

            // Follows the top edge and then the left one. A single pixel of another colour gives
            // false, and answerPrompt tries again until its time limit.
            for (int x = place.getX(); x < place.getRight(); ++x)
                if (screen.getPixelAt (x, place.getY()).getARGB() != frame)
                    return false;

            for (int y = place.getY(); y < place.getBottom(); ++y)
                if (screen.getPixelAt (place.getX(), y).getARGB() != frame)
                    return false;

            // Two pixels in from the corner the fill has to show, so an area painted entirely in
            // the frame colour does not count.
            return screen.getPixelAt (place.getX() + 2, place.getY() + 2).getARGB() == fill;
        }

        /** Waits for the recipe's own dialog, focuses the window and types the
            text; true once the field's change event carried all of it, which
            shows that every key reached the field. */
        bool typeIntoDialog (const juce::String& text)
        {
            // The order matters: the dialog is up, the window is found, it has the focus, and only
            // then are keys sent. A step that fails returns false at once.
            if (! waitUntil ([this] { return sessionLog().contains ("dialog shown"); }, 60000))
                return false;

            const auto window = findWindow ("korvantix.app");

            if (window.isEmpty() || ! focusWindow (window))
                return false;

            typeText (text);
            // The recipe logs the field at each change, so lines such as "field: S" and "field:
            // Sa" come first. The last one equals the text when no key was lost or changed.
            return waitUntil ([&] { return lastLineStarting ("field: ") == "field: " + text; });
        }
    };

    // The dialog announces itself once through a timer element, so that the
    // test knows it is on screen.
    const std::string okayDialogRecipe = R"JS(
var shown = false;
function dialog_callback(e) { if (e.name == "shown" && !shown) { shown = true; echo("dialog shown"); } }
function main()
{
    var r = dialog({ "shown": { "type": "timer", "ms": 200 },
                     "question": { "type": "label", "label": "Go on?" },
                     "cancel": { "type": "button", "label": "cancel", "is_cancel": true, "returns": 0 },
                     "okay": { "type": "button", "label": "okay", "is_okay": true, "returns": 1 } });
    echo("result " + r.returns + " okay " + r.okay + " cancel " + r.cancel);
}
)JS";

    // Sends SIGTERM while the script is held inside its dialog call. The call has to return so
    // that the run, and then the program, can end.
    TEST_F (RecipeDialogProgramTest, ATerminateSignalWithADialogOpenEndsTheSessionCleanly)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";
        auto program = runRecipe (okayDialogRecipe);
        ASSERT_TRUE (waitUntil ([this] { return sessionLog().contains ("dialog shown"); }, 60000)) << sessionLog().joinIntoString ("\n");

        stop (*program);
        auto log = sessionLog();
        log.removeEmptyStrings();
        EXPECT_EQ (log.strings.getLast(), "close session") << log.joinIntoString ("\n");
        // There are two spaces after "result" because the value in between is empty. The line also
        // shows that the script went on after the dialog had closed.
        EXPECT_TRUE (log.contains ("result  okay 0 cancel 0")) << "the dialog closes without an answer";
    }

    //==============================================================================
    /** A recipe that fetches a ZIP, unpacks it and reads from it. */
    class RecipeDownloadProgramTest : public RecipeDialogProgramTest
    {
    protected:
        // Packs one entry with the highest compression and one without any, so unpacking has to
        // deal with both kinds. The streams keep their own copies of the text and belong to the
        // builder.
        static juce::MemoryBlock makeZip (const juce::String& notes)
        {
            juce::ZipFile::Builder builder;
            builder.addEntry (new juce::MemoryInputStream (notes.toRawUTF8(), notes.getNumBytesAsUTF8(), true),
                              9, "bundle/docs/notes.txt", juce::Time::getCurrentTime());
            const juce::String other ("another entry, to be unpacked beside it");
            builder.addEntry (new juce::MemoryInputStream (other.toRawUTF8(), other.getNumBytesAsUTF8(), true),
                              0, "bundle/readme.txt", juce::Time::getCurrentTime());

            juce::MemoryBlock zip;
            juce::MemoryOutputStream out (zip, false);
            builder.writeToStream (out, nullptr);
            // The block may be larger than what was written until the flush cuts it to size. The
            // test takes the expected download size from this block.
            out.flush();
            return zip;
        }
    };

    TEST_F (RecipeDownloadProgramTest, ARecipeDownloadsAZipUnpacksItAndHashesAFileFromIt)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";

        juce::String notes;

        // The text is plain ASCII, so characters and bytes are the same number. Each line has 27
        // characters besides its number, and the numbers add 1090 digits: 400 * 27 + 1090 = 11890.
        for (int i = 0; i < 400; ++i)
            notes << "line " << i << ": the quick brown fox\n";

        LoopbackHttpServer::Response zip;
        zip.body = makeZip (notes);
        server.addRoute ("*", "/files/bundle.zip", zip);
        // Taken from the text before packing, so a match shows that it came through packing,
        // download and unpacking unchanged.
        const auto expectedHash = juce::SHA256 (notes.toRawUTF8(), notes.getNumBytesAsUTF8()).toHexString();

        // Put together here because the server's address is known only once the test runs.
        const auto body = R"JS(
function main()
{
    if (! fileExists(folders.output))
        makeFolder(folders.output);

    echo("output " + folders.output);
    var zip = folders.output + "/bundle.zip";
    echo("downloaded " + downloadFile(zip, ")JS" + server.getRoot().toStdString() + R"JS(/files/bundle.zip"));
    echo("unzipped [" + unzipFile(zip, folders.output + "/unpacked", true) + "]");
    var notes = folders.output + "/unpacked/bundle/docs/notes.txt";
    echo("read " + readFile(notes).length + " characters");
    echo("notes sha256 " + getFileSHA256(notes));
}
)JS";

        auto program = runRecipe (body);
        ASSERT_TRUE (waitUntil ([this] { return logHas ("recipe finished"); }, 60000)) << sessionLog().joinIntoString ("\n");
        const auto log = sessionLog();

        EXPECT_TRUE (log.contains ("downloaded " + juce::String ((int) zip.body.getSize()))) << log.joinIntoString ("\n");
        // unzipFile has to return an empty string here. The brackets make that visible, and any
        // text in it would make the line differ.
        EXPECT_TRUE (log.contains ("unzipped []")) << log.joinIntoString ("\n");
        EXPECT_TRUE (log.contains ("read " + juce::String (notes.length()) + " characters")) << log.joinIntoString ("\n");
        EXPECT_TRUE (log.contains ("notes sha256 " + expectedHash)) << log.joinIntoString ("\n");

        juce::File output;

        // The recipe reports the folder itself. The slash limits the match to a line with an
        // absolute path.
        for (const auto& text : log)
            if (text.startsWith ("output /"))
                output = juce::File (text.fromFirstOccurrenceOf ("output ", false, false));

        // If no such line was logged, the file object is still empty and this check fails, so
        // nothing is looked up below a wrong folder.
        ASSERT_TRUE (output.isAChildOf (dataFolder())) << log.joinIntoString ("\n");
        EXPECT_TRUE (output.getChildFile ("unpacked/bundle/readme.txt").existsAsFile()) << output.getFullPathName();
        // Shows that the bytes came from this server. More than one request for the file is
        // accepted.
        EXPECT_GE (server.getRequestsFor ("/files/bundle.zip").size(), 1u);

        stop (*program);
    }

    // A text field the recipe's callback watches: each change is logged, and
    // Return in the field makes the callback close the dialog with a "return"
    // element. Keys that reach the field without a click are the point.
    const std::string textDialogRecipe = R"JS(
var shown = false;
function dialog_callback(e)
{
    if (e.name == "shown" && !shown) { shown = true; echo("dialog shown"); }
    if (e.type == "texteditor") { echo("field: " + e.text); }
    if (e.type == "texteditor" && e["return"]) { dialog({ "done": { "type": "return", "value": "by return" } }); }
}
function main()
{
    var r = dialog({ "shown": { "type": "timer", "ms": 200 },
                     "question": { "type": "label", "label": "Your answer?" },
                     "answer": { "type": "texteditor" },
                     "cancel": { "type": "button", "label": "cancel", "is_cancel": true, "returns": 0 },
                     "okay": { "type": "button", "label": "okay", "is_okay": true, "returns": 1 } });
    echo("result returns " + r.returns + " okay " + r.okay + " cancel " + r.cancel + " answer [" + r.answer + "]");
}
)JS";

    // Contains what breaks careless quoting: both kinds of quotes, a comma, and a backslash
    // followed by the letter n. Those last two are separate characters and must not arrive as a
    // line break.
    const juce::String typedAnswer ("Say \"hi\" to O'Neil, ok? 'x' \\n");

    TEST_F (RecipeDialogProgramTest, TextTypedIntoTheFieldAndReturnReachTheScript)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";
        auto program = runRecipe (textDialogRecipe);
        ASSERT_TRUE (typeIntoDialog (typedAnswer)) << sessionLog().joinIntoString ("\n");

        pressKeys ({ "Return" });
        ASSERT_TRUE (waitUntil ([this] { return lastLineStarting ("result ").isNotEmpty(); })) << sessionLog().joinIntoString ("\n");
        // Neither button was used, so both flags are 0 and the result is the value of the
        // callback's "return" element. The field's text is still delivered with it.
        EXPECT_EQ (lastLineStarting ("result "), "result returns by return okay 0 cancel 0 answer [" + typedAnswer + "]");
        stop (*program);
    }

    TEST_F (RecipeDialogProgramTest, TheOkayButtonAnswersFromTheKeyboard)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";
        auto program = runRecipe (textDialogRecipe);
        ASSERT_TRUE (typeIntoDialog (typedAnswer)) << sessionLog().joinIntoString ("\n");

        // From the field, Tab goes to the okay button (the upper of the two
        // after the okay-and-cancel ordering), and Return presses it.
        pressKeys ({ "Tab", "Return" });
        ASSERT_TRUE (waitUntil ([this] { return lastLineStarting ("result ").isNotEmpty(); })) << sessionLog().joinIntoString ("\n");
        // The 1 after "returns" is the value the recipe gave its okay button, and the flag after
        // "okay" confirms which button it was.
        EXPECT_EQ (lastLineStarting ("result "), "result returns 1 okay 1 cancel 0 answer [" + typedAnswer + "]");
        stop (*program);
    }

    TEST_F (RecipeDialogProgramTest, AFileChooserTakesATypedPath)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";
        // The upper-case extension has to pass the "*.wav" filter, and the folder below the
        // starting one makes the chooser change folders. create() also makes the missing parent
        // folder.
        const auto take = scratch.getChildFile ("takes/second take.WAV");
        ASSERT_TRUE (take.create().wasOk());

        // The path is turned into a script literal, quotes included, so special characters in the
        // temporary folder's name cannot break the recipe.
        auto program = runRecipe ("function main()\n{\n    var picked = openFileDialog(\"Pick a take\", "
                                  + toJavascriptStringLiteral (scratch.getFolder().getFullPathName()).toStdString()
                                  + ", \"*.wav\");\n    echo(\"picked [\" + picked + \"]\");\n}\n");

        // JUCE's own chooser, in a window of its own named by the request.
        const auto chooser = findWindow ("Pick a take");
        ASSERT_TRUE (chooser.isNotEmpty()) << sessionLog().joinIntoString ("\n");
        ASSERT_TRUE (focusWindow (chooser));

        // The first Return takes the path apart (folder and name), the second
        // one chooses the named file.
        typeText (take.getFullPathName());
        pressKeys ({ "Return", "Return" });

        ASSERT_TRUE (waitUntil ([this] { return lastLineStarting ("picked ").isNotEmpty(); })) << sessionLog().joinIntoString ("\n");
        EXPECT_EQ (lastLineStarting ("picked "), "picked [" + take.getFullPathName() + "]");
        stop (*program);
    }

    //==============================================================================
    /** In monitor mode a guarded call asks the gate's own prompt, shown in the
        dialog view; its okay button is the only consent. */
    class MonitorPromptProgramTest : public RecipeDialogProgramTest
    {
    protected:
        // Written before the program starts, as the setting has to be there when it loads. The
        // base constructor has already created the folder.
        MonitorPromptProgramTest()
        {
            dataFolder().getChildFile ("settings.xml").replaceWithText (
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                "  <VALUE name=\"debugModeOn\" val=\"1\"/>\n</PROPERTIES>\n");
        }

        /** Runs a recipe that asks to allow a folder, waits until the prompt is
            on screen, presses the keys and returns what the call answered. */
        juce::String answerPrompt (const juce::StringArray& keys)
        {
            auto program = runRecipe ("function main()\n{\n    var r = setAllowedFolders(\"media\", \"/srv/media\");\n"
                                      "    echo(\"answered \" + r);\n}\n");

            // The log line is the first sign of the prompt, but it can come before anything is
            // drawn. That is why the pixels are checked as well before the keys are sent.
            EXPECT_TRUE (waitUntil ([this] { return lastLineStarting ("Debug Permission check").isNotEmpty(); }, 60000))
                << sessionLog().joinIntoString ("\n");

            const auto window = findWindow ("korvantix.app");
            EXPECT_TRUE (window.isNotEmpty() && focusWindow (window));

            // The prompt's question field, its okay and cancel buttons: 460 x 205.
            EXPECT_TRUE (waitUntil ([&] { return showsDialog (window, 460, 205); }, 60000))
                << "the prompt never showed\n" << sessionLog().joinIntoString ("\n");

            pressKeys (keys);
            EXPECT_TRUE (waitUntil ([this] { return lastLineStarting ("answered ").isNotEmpty(); })) << sessionLog().joinIntoString ("\n");
            const auto answer = lastLineStarting ("answered ");
            // The program has exited before the answer is returned, so storedFolder reads what it
            // left on disk.
            stop (*program);
            return answer;
        }

        // Opens the store anew from disk. Without an entry the value keeps its initial empty
        // string, which is what the refused prompt is compared with.
        juce::String storedFolder() const
        {
            NamedStores stores ([this] { return dataFolder(); }, {});
            juce::String value;
            stores.getValue ("allowed_folders", "media", value);
            return value;
        }
    };

    // Checks both sides of the consent: the answer the script got and the entry on disk.
    TEST_F (MonitorPromptProgramTest, ThePromptAnsweredYesChangesTheStore)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";

        // The okay button has the keyboard when the prompt opens.
        EXPECT_EQ (answerPrompt ({ "Return" }), "answered 1");
        EXPECT_EQ (storedFolder(), "/srv/media");
    }

    TEST_F (MonitorPromptProgramTest, ThePromptAnsweredNoLeavesTheStore)
    {
        ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";

        // From okay, Tab passes the question field and reaches cancel.
        EXPECT_EQ (answerPrompt ({ "Tab", "Tab", "Return" }), "answered 0");
        // The script's answer alone would not show whether something was stored all the same.
        EXPECT_EQ (storedFolder(), "");
    }
}

namespace
{
    using program_testing::PrivateDisplay;

    /** Writes a copy of the item slowly (the progress function waits at each
        block), so that the session can end while the copy is written. */
    const std::string slowCopyRecipeBody = R"JS(
var told = false;
function LevelFileAnalyse_Progress(path, value) {}
function LevelFileProcess_Progress(path, value)
{
    if (value > 0 && !told) { told = true; echo("writing"); }
    sleepMs(20);
}

function main()
{
    makeFolder(folders.output);
    var result = levelFileProcess(getFiles()[0].path, folders.output + "/copy.wav", { "AdjustLevel_NoLimit": -6 });
    echo("processed");
}
)JS";
}

// Ends the session from outside while a copy is half written, once by SIGHUP and once by taking
// the display away. Each time the program has to stop the run, remove what it wrote and close its
// log.
TEST_F (RecipeRunProgramTest, TheSessionEndsInOrderWhenTheTerminalOrTheDisplayGoesAway)
{
    ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";
    // The test kills a display server, so it needs one of its own and not the display the other
    // tests use.
    ASSERT_TRUE (juce::File ("/usr/bin/Xvfb").existsAsFile()) << "needs Xvfb";

    const auto& key = recipes_testing::getTestKeys().user;
    ASSERT_TRUE (trustTestPublisher());

    recipes_testing::RecipeSpec spec;
    spec.title = "Slow copy";
    spec.body = slowCopyRecipeBody;
    const auto recipe = recipes_testing::writeRecipe (scratch.getChildFile ("slow-copy.recipe"), spec, key);

    // About 900 blocks: a quarter of a minute and more for the whole copy.
    const auto wav = scratch.getChildFile ("long take.wav");
    // Twenty seconds at 44100 Hz are 882000 frames. The recipe waits 20 ms for each block, so
    // about 900 blocks take some 18 seconds.
    ASSERT_TRUE (writeWav (wav, makeProgramme (44100.0, 20), 44100.0));

    enum class Ending { hangUp, displayKilled };

    for (auto ending : { Ending::hangUp, Ending::displayKilled })
    {
        SCOPED_TRACE (ending == Ending::hangUp ? "SIGHUP" : "display server killed");

        // Made anew for each round, since one round kills it, and declared before the process so
        // that it is destroyed after it.
        PrivateDisplay display;
        ASSERT_TRUE (display.name.isNotEmpty()) << "Xvfb did not start";

        // Left from the first round, the old "writing" line and files would satisfy the wait below
        // before the second program had done anything.
        dataFolder().getChildFile ("log.txt").deleteFile();
        dataFolder().getChildFile ("output").deleteRecursively();

        juce::StringArray argv { juce::String::fromUTF8 (std::getenv ("KORVANTIX_APP")), recipe.getFullPathName(),
                                 wav.getFullPathName(), "-run" };
        auto environment = program_testing::makeProgramEnvironment (home.getFolder(), runtime.getFolder(), server.getRoot());
        // Replaces the display for this process alone. The shared startProgram has no way to pass
        // it, so the process is built here.
        environment.set ("DISPLAY", display.name);
        ChildProcess program (argv, environment, true);
        ASSERT_TRUE (program.isStarted());

        // The copy's temporary file beside its target, while it is written.
        const auto filesInOutput = [this]
        {
            juce::StringArray paths;

            // The filter accepts every name, so a temporary file is found whatever it is called.
            for (const auto& file : FolderWalk::findFiles (dataFolder().getChildFile ("output"), [] (const juce::String&) { return true; }))
                paths.add (file.getFullPathName());

            return paths;
        };

        // Both are needed: the line tells that processing has begun, and the file that there is
        // something on disk to clean up.
        ASSERT_TRUE (waitUntil ([&] { return logHas ("writing") && ! filesInOutput().isEmpty(); }, 60000))
            << sessionLog().joinIntoString ("\n");
        // Had the copy been complete already, the end of the session would interrupt nothing and
        // the checks below would say little.
        ASSERT_FALSE (logHas ("processed")) << "the copy ended before the session did";

        // SIGHUP goes to the program itself. SIGKILL goes to the display server, which vanishes
        // without a word to its clients.
        if (ending == Ending::hangUp)
            program.sendSignal (SIGHUP);
        else
            display.server->sendSignal (SIGKILL);

        juce::MemoryOutputStream output;

        while (program.readSomeOutput (output, 1000) && program.isRunning()) {}

        const auto exitCode = program.waitForExit (30000);
        while (program.readSomeOutput (output, 100)) {}

        // By default SIGHUP kills a process, and Xlib exits with an error when its connection
        // breaks. Code 0 therefore shows that the program handled the event itself.
        EXPECT_EQ (exitCode, 0) << output.toString();
        // Compared with an empty list instead of counted, so a failure prints the paths that were
        // left.
        EXPECT_EQ (filesInOutput(), juce::StringArray()) << "no temporary file and no partial copy are left";

        auto log = sessionLog();
        log.removeEmptyStrings();
        EXPECT_EQ (log.strings.getLast(), "close session") << log.joinIntoString ("\n");

        // The lost display has a message of its own in the log. For SIGHUP the common checks above
        // are enough.
        if (ending == Ending::displayKilled)
        {
            EXPECT_TRUE (log.contains ("the connection to the display was lost: the program closes")) << log.joinIntoString ("\n");
        }
    }
}
