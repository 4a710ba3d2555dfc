// Every native that takes a path reads a recipe's path by the same rule: a
// text that names an entry as written is taken as written ("\" is a letter
// of a file name here), only a text that names nothing is made native, and a
// leading "~" is a name, never the home folder.

#include "ScriptTestSupport.h"

#include "audio/TestSignals.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <functional>
#include <map>

using namespace script_testing;

namespace
{
    // Test fixture: the constructor lays out look-alike files and starts the script, the tests
    // then call natives through run. GoogleTest builds a new fixture for each test, so a file one
    // test overwrites is whole again in the next.
    class RecipePaths : public ::testing::Test
    {
    protected:
        RecipePaths()
        {
            // Each file its own length, so its size and digest tell which one a native read.
            double seconds = 0.2;

            // The names come in rival pairs. With "back\slash.wav" beside "back/slash.wav", and
            // "~/x.wav" in the working folder beside x.wav in the home folder, a native that
            // converts or expands too early reads an existing but wrong file, and the test can say
            // which.
            for (const auto& file : { named ("back\\slash.wav"), named ("back/slash.wav"), named ("~x.wav"),
                                      named ("~/x.wav"), home.getHome().getChildFile ("x.wav"), named ("dir/sub.wav") })
            {
                file.getParentDirectory().createDirectory();
                EXPECT_TRUE (testsignals::writeWav (file, testsignals::sine (48000, 1, seconds, 1000.0, -20.0), 16));
                bySize[file.getSize()] = file.getFullPathName();
                seconds += 0.05;
            }

            // The map is keyed by size, so two files of equal length would collapse into one
            // entry. Six entries prove that a size names exactly one fixture.
            EXPECT_EQ (bySize.size(), 6u);
            // Relative names such as "~x.wav" resolve against the working folder, so this has to
            // come before any native is called.
            EXPECT_TRUE (work.getFolder().setAsCurrentWorkingDirectory());
            run.run();
        }

        // Runs before the members are destroyed, so the process has left the temporary folder by
        // the time work goes away.
        ~RecipePaths() override     { savedWorkingFolder.setAsCurrentWorkingDirectory(); }

        // The entry of this exact name below the working folder, "\" and "~" as letters.
        juce::File named (const juce::String& relative) const
        {
            // The path is joined as plain text because getChildFile would take a leading "~" for
            // an absolute path and lead to the home folder.
            return juce::File::createFileWithoutCheckingPath (work.getFolder().getFullPathName() + "/" + relative);
        }

        // Turns a byte count back into the fixture's full path. An unknown size gives a message
        // instead, which equals no expected path and shows up in the failure text.
        juce::String fileOfSize (juce::int64 size) const
        {
            const auto found = bySize.find (size);
            return found != bySize.end() ? found->second : "no fixture of " + juce::String (size) + " bytes";
        }

        // Initialised before the constructor body changes the working folder, so it holds the
        // folder to go back to.
        const juce::File savedWorkingFolder = juce::File::getCurrentWorkingDirectory();
        testing_support::TemporaryHome home;
        testing_support::TemporaryFolder work;
        std::map<juce::int64, juce::String> bySize;
        // The level natives return no path that the tests use, so the progress callbacks keep the
        // path they are given in seen, and lastSeen() hands it over. The value stays until the
        // next progress call.
        ScriptRun run { "var seen = '';\r\n"
                        "function LevelFileAnalyse_Progress(path, value) { seen = path; }\r\n"
                        "function LevelFileProcess_Progress(path, value) { seen = path; }\r\n"
                        "function lastSeen() { return seen; }\r\n",
                        { .permissionPreset = 1 } };
    };
}

TEST_F (RecipePaths, EveryNativeThatReadsAPathTakesAnExistingNameAsWrittenAndTildeAsAName)
{
    struct Name { juce::String text; juce::File expected; };
    const auto absolute = work.getFolder().getFullPathName();

    // "back\slash.wav" exists as written, so it wins although "back/slash.wav" exists too.
    // "dir\sub.wav" names no entry, so its "\" becomes a separator and dir/sub.wav is read. In the
    // last row the doubled "\" counts as one separator.
    const Name names[] = {
        { "back\\slash.wav", named ("back\\slash.wav") },
        { absolute + "/back\\slash.wav", named ("back\\slash.wav") },
        { "~x.wav", named ("~x.wav") },
        { "~/x.wav", named ("~/x.wav") },
        { absolute + "/~/x.wav", named ("~/x.wav") },
        { "dir\\sub.wav", named ("dir/sub.wav") },          // names nothing as written: a recipe's separator
        { absolute + "\\dir\\\\sub.wav", named ("dir/sub.wav") },
    };

    // Each native tells which file it read, as that file's full path.
    int copies = 0;
    const std::pair<const char*, std::function<juce::String (const juce::String&)>> natives[] = {
        { "getFileBytes", [&] (const juce::String& text) { return fileOfSize ((juce::int64) run.call ("getFileBytes", { text })); } },
        { "getFileSHA256", [&] (const juce::String& text)
            {
                const auto digest = run.call ("getFileSHA256", { text }).toString();

                // The digest can't be looked up by size, so each fixture is hashed until one
                // matches.
                for (const auto& [size, path] : bySize)
                    if (juce::SHA256 (juce::File (path)).toHexString() == digest)
                        return path;

                return "no fixture with digest " + digest;
            } },
        { "readfilebase64", [&] (const juce::String& text)
            {
                juce::MemoryOutputStream bytes;
                juce::Base64::convertFromBase64 (bytes, run.call ("readfilebase64", { text }).toString());
                return fileOfSize ((juce::int64) bytes.getDataSize());
            } },
        { "copyfile", [&] (const juce::String& text)
            {
                // The counter is shared with levelFileProcess below, so every output gets a new
                // name: seven copies take 1 to 7, and the level outputs go on from 8. A file left
                // by an earlier call can't pass for this one's result.
                const auto copy = work.getFolder().getChildFile ("copy-" + juce::String (++copies) + ".wav");
                run.call ("copyfile", { text, copy.getFullPathName() });
                // A copy that was not made has size 0, which ends in the "no fixture" message.
                return fileOfSize (copy.getSize());
            } },
        { "getPathInfo", [&] (const juce::String& text)
            {
                // getPathInfo is asked with full paths here, so "~/x.wav" reaches it as a "~"
                // folder inside the working folder.
                const auto full = text.startsWithChar ('/') ? text : absolute + "/" + text;
                const auto info = run.call ("getPathInfo", { full });
                return (bool) info["isfile"] ? info["path"].toString() : "not a file: " + info["path"].toString();
            } },
        { "levelFileAnalyse", [&] (const juce::String& text)
            {
                const auto result = run.call ("levelFileAnalyse", { text, juce::var (new juce::DynamicObject()) });
                // A result that is no object puts text before the path, so the comparison fails
                // even when the right file was reported.
                return (result.isObject() ? "" : "no result for ") + run.evaluate ("lastSeen()").toString();
            } },
        { "levelFileProcess", [&] (const juce::String& text)
            {
                const auto out = work.getFolder().getChildFile ("out-" + juce::String (++copies) + ".wav");
                // The var made from this pointer below shares ownership by reference count, so
                // nothing deletes it by hand.
                auto* options = new juce::DynamicObject();
                options->setProperty ("AdjustLevel_NoLimit", -1.0);
                const auto result = run.call ("levelFileProcess", { text, out.getFullPathName(), juce::var (options) });
                return (result.isObject() && out.existsAsFile() ? "" : "nothing written for ") + run.evaluate ("lastSeen()").toString();
            } },
    };

    for (const auto& [native, fileRead] : natives)
        for (const auto& name : names)
            EXPECT_EQ (fileRead (name.text), name.expected.getFullPathName()) << native << " (\"" << name.text << "\")";
}

TEST_F (RecipePaths, WritersMakeTheFileTheNameStandsFor)
{
    const struct { const char* native; juce::String text; juce::File expected; } cases[] = {
        { "writefile", "back\\slash.wav", named ("back\\slash.wav") },      // an existing name is replaced as written
        { "writefile", "~/new.txt", named ("~/new.txt") },                  // never the home folder's
        { "appendfile", "~/new.txt", named ("~/new.txt") },
        { "writefile", "dir\\made.txt", named ("dir/made.txt") },           // nothing of that name: a recipe's separator
        { "levelFileProcess", "~/levelled.wav", named ("~/levelled.wav") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " \"" + c.text + "\"");

        // This native takes an input and an output. The input is a plain existing file, so only
        // the output name is under test, and the check is that the file exists, as audio holds no
        // marker text.
        if (juce::String (c.native) == "levelFileProcess")
        {
            auto* options = new juce::DynamicObject();
            options->setProperty ("AdjustLevel_NoLimit", -1.0);
            EXPECT_TRUE (run.call (c.native, { named ("dir/sub.wav").getFullPathName(), c.text, juce::var (options) }).isObject());
            EXPECT_TRUE (c.expected.existsAsFile());
        }
        else
        {
            const juce::String marker ("written through " + c.text);
            EXPECT_VAR_EQ (run.call (c.native, { c.text, marker }), juce::var (true));
            EXPECT_TRUE (c.expected.loadFileAsString().contains (marker));
        }
    }

    EXPECT_FALSE (home.getHome().getChildFile ("new.txt").exists());
    EXPECT_FALSE (home.getHome().getChildFile ("levelled.wav").exists());
    // The rival of the first case must keep its audio. Every marker begins with "written", so a
    // write that took "\" for a separator would show here.
    EXPECT_FALSE (named ("back/slash.wav").loadFileAsString().contains ("written"));
}

// A path a recipe builds for a file about to be made names nothing yet: its
// "\" is a separator only where what stands before it is an existing folder
// (a Windows-written join), and a letter of the new name anywhere else.
TEST_F (RecipePaths, ABackslashSeparatesOnlyAfterAnExistingFolder)
{
    const auto fresh = named ("fresh");
    // The cases depend on this folder existing, as that is what makes the "\" after it a
    // separator, so the test stops here if it can't be made.
    ASSERT_TRUE (fresh.createDirectory().wasOk());
    const auto at = fresh.getFullPathName();

    // The member made is the new entry's name relative to fresh.
    struct Case { const char* native; juce::String text; const char* made; };
    // In the fourth row the doubled "\" follows the existing folder and counts as one separator.
    // After it, "new" is no folder inside fresh, so the next "\" stays a letter and the file is
    // "new\name.txt". Likewise the "back" folder of the fixture lies beside fresh, not in it, and
    // doesn't count in the third row.
    const Case cases[] = {
        { "writefile",        at + "\\joined.txt",         "joined.txt" },           // folder + "\\" + name
        { "writefile",        "fresh\\relative.txt",       "relative.txt" },         // from the working folder
        { "writefile",        at + "/back\\slash.txt",     "back\\slash.txt" },      // "back" is no folder
        { "writefile",        at + "\\\\new\\name.txt",    "new\\name.txt" },
        { "appendfile",       at + "/app\\ended.txt",      "app\\ended.txt" },
        { "writefilebase64",  at + "/base\\64.bin",        "base\\64.bin" },
        { "makeFolder",       at + "/a\\b",                "a\\b" },
        { "levelFileProcess", at + "/back\\slash_gain.wav", "back\\slash_gain.wav" },
    };

    juce::StringArray expected;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " \"" + c.text + "\"");
        const juce::String native (c.native);
        juce::var result;

        if (native == "levelFileProcess")
        {
            auto* options = new juce::DynamicObject();
            options->setProperty ("AdjustLevel_NoLimit", -1.0);
            result = run.call (c.native, { named ("dir/sub.wav").getFullPathName(), c.text, juce::var (options) });
            // An object alone is not success, since it may carry an error property.
            EXPECT_TRUE (result.isObject() && ! result.hasProperty ("error")) << json (result);
        }
        else
        {
            // makeFolder takes the path only; the writers also need content, which writefilebase64
            // gets as base64 text.
            result = run.call (c.native, native == "makeFolder" ? std::vector<juce::var> { c.text }
                                                                : std::vector<juce::var> { c.text, native == "writefilebase64" ? "eA==" : "x" });
            // The type is checked first because a var holding a non-zero number would also convert
            // to true.
            EXPECT_TRUE (result.isBool() && (bool) result) << json (result);
        }

        expected.add (c.made);
        expected.sort (false);
        // The list grows with each case and must match the whole tree, so a stray folder such as
        // "back" or "a" fails at the case that made it. After two cases it is joined.txt and
        // relative.txt.
        EXPECT_EQ (testing_support::listTree (fresh), expected);
    }

    // What getPathInfo tells of a new name is the name the writers make.
    const auto info = run.call ("getPathInfo", { at + "/new\\one.wav" });
    // Nothing of this name exists and "new" is no folder, so the "\" stays in the file name and
    // the folder part ends at fresh.
    EXPECT_EQ (info["filename"].toString(), "new\\one.wav");
    EXPECT_EQ (info["folder"].toString(), at);
    // Here the "\" follows an existing folder, so the path comes back with "/" and names the file
    // the first case made.
    EXPECT_EQ (run.call ("getPathInfo", { at + "\\joined.txt" })["path"].toString(), at + "/joined.txt");
}
