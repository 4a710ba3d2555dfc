// What the store functions of the script header answer: 1 only when the
// store took the change, 0 when it was refused or its write failed; and the
// sizes of store the program reads and writes, through real store files.

#include "ScriptTestSupport.h"

#include "support/StoreBackedApp.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using namespace script_testing;

namespace
{
    // The interpreter is entered through the recipe's own functions only.
    const char* const storeRecipe = R"JS(
var wide = '';
function sg(k, v) { return setGlobalVar(k, v); }
function rg(k) { return removeGlobalVar(k); }
function sa(k, v) { return setAllowedApps(k, v); }
function ra(k) { return removeAllowedApps(k); }
function sf(k, v) { return setAllowedFolders(k, v); }
function rf(k) { return removeAllowedFolders(k); }
function gg(k) { return getGlobalVar(k); }
function lengthOf(k) { return getGlobalVar(k).length; }
function storeLong(n) { var s = 'x'; while (s.length < n) s = s + s; return setGlobalVar('long', s.substring(0, n)); }
function storeWide(c, n) { var w = c; while (w.length < n) w = w + w; wide = w.substring(0, n); return setGlobalVar('wide', wide); }
function storeEightWide() { return setGlobalVar('huge', wide + wide + wide + wide + wide + wide + wide + wide); }
function main() { }
)JS";

    /** A script run whose application is real store files in a data folder
        of the test's: the recording fake, which takes every write, is
        replaced by one backed by NamedStores. */
    class StoreResults : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (data.createDirectory().wasOk());
            storeApp.dataFolder = data.getFullPathName();

            for (auto* listeners : { &run.job->appListeners, &run.job->apiState.appListeners })
            {
                listeners->remove (&run.app);
                listeners->add (&storeApp);
            }

            answerDialogs (storeApp, 1);    // every permission the header or the native asks for
            run.run();
            storeApp.clearCalls();
        }

        juce::File storeFile (const char* store) const   { return data.getChildFile (juce::String (store) + ".json"); }

        juce::String storeValue (const char* store, const juce::String& key)
        {
            juce::String value;
            storeApp.stores.getValue (store, key, value);
            return value;
        }

        // On a thread of its own, as the job's worker runs recipe code: on the
        // message thread an evaluation is a dialog callback, bounded in time.
        juce::var evaluate (const juce::String& code)
        {
            juce::var result;
            std::thread worker ([&] { result = run.evaluate (code); });
            worker.join();
            return result;
        }

        testing_support::TemporaryFolder folder;
        juce::File data = folder.getChildFile ("korvantix.app_data");
        testing_support::StoreBackedApp storeApp { data };
        ScriptRun run { storeRecipe };
    };

    bool isNumber (const juce::var& value, int expected)
    {
        return (value.isInt() || value.isInt64() || value.isDouble()) && (int) value == expected;
    }

    // Recipes compare with 1: a refused setting or a failed write that read
    // as 1 was a failure reported as success.
    TEST_F (StoreResults, TheHeaderAnswersOneOnlyForAChangeTheStoreTook)
    {
        const auto outside = folder.getChildFile ("outside").getFullPathName();

        struct Case { juce::String code; int expected; };
        const Case cases[] {
            { "sg('k', 'v')",                                                          1 },
            { "rg('k')",                                                               1 },
            { "sa('tool', '/usr/bin/true')",                                           1 },
            { "ra('tool')",                                                            1 },
            { "sf('output', '" + outside + "')",                                       1 },
            { "rf('output')",                                                          1 },
            { "sf('output', '~/.config/korvantix.app_data/made')",                     0 },
            { "sf('recipes', '~/.config/korvantix.app_data')",                         0 },
            { "sf('temp', 'relative')",                                                0 },
            { "sf('temp', '" + data.getFullPathName() + "')",                          0 },
            { "sf('mine', '" + data.getParentDirectory().getFullPathName() + "')",     1 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.code);
            const auto result = evaluate (c.code);
            EXPECT_TRUE (isNumber (result, c.expected)) << json (result) << "\n" << storeApp.getLogLines().joinIntoString ("\n");
        }

        EXPECT_FALSE (storeFile ("allowed_folders").loadFileAsString().contains ("\"temp\"")) << "nothing written by a refusal";
        EXPECT_FALSE (data.getChildFile ("made").exists());
    }

    TEST_F (StoreResults, AWriteThatFailsAnswersZero)
    {
        // A store that is there but cannot be read is never written over.
        for (auto* store : { "global_var", "allowed_apps", "allowed_folders" })
            ASSERT_TRUE (storeFile (store).createDirectory().wasOk());

        for (auto* code : { "sg('k', 'v')", "rg('k')", "sa('tool', '/usr/bin/true')",
                            "ra('tool')", "sf('output', '/tmp/out')", "rf('output')" })
        {
            SCOPED_TRACE (code);
            EXPECT_TRUE (isNumber (evaluate (code), 0));
        }

        for (auto* store : { "global_var", "allowed_apps", "allowed_folders" })
            EXPECT_TRUE (storeFile (store).isDirectory());
    }

    juce::String repeatedText (const juce::String& unit, int count)
    {
        return juce::String::repeatedString (unit, count);
    }

    // A recipe's getGlobalVar and setGlobalVar on a store of millions of
    // characters parse the store file once each: near the size cap a parse
    // takes most of a second, and a set took three.
    TEST_F (StoreResults, AGetAndASetOfALargeStoreParseItOnceEach)
    {
        {
            NamedStores writer ([this] { return data; }, {});
            ASSERT_TRUE (writer.setValue ("global_var", "small", "1"));
            ASSERT_TRUE (writer.setValue ("global_var", "big", repeatedText (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 ")), 400'000)));
        }

        ASSERT_GT (storeFile ("global_var").getSize(), (juce::int64) 4'000'000);

        struct Call { const char* code; juce::var expected; };
        const Call calls[] { { "gg('small')", "1" }, { "sg('small', 'two')", 1 }, { "gg('small')", "two" } };

        for (const auto& c : calls)
        {
            SCOPED_TRACE (c.code);
            const auto size = storeFile ("global_var").getSize();
            const auto before = storeApp.stores.getWork();
            const auto result = evaluate (c.code);
            const auto after = storeApp.stores.getWork();

            EXPECT_EQ (json (result), json (c.expected));
            EXPECT_EQ (after.parses - before.parses, 1);
            EXPECT_EQ (after.bytesParsed - before.bytesParsed, size);
        }
    }

    // The stores' size cap ends reads of devices and FIFOs: it must not hide
    // or refuse what an earlier build wrote or a recipe may store.
    TEST_F (StoreResults, StoresOfTheSizeEarlierBuildsWroteAreReadAndWritten)
    {
        // As the previous build left it: 8.6 MB of UTF-16, a value of 4.3
        // million characters beside a small one.
        {
            NamedStores writer ([this] { return data; }, {});
            ASSERT_TRUE (writer.setValue ("global_var", "small", "1"));
        }
        const auto big = repeatedText ("abcdefghij", 430'000);
        {
            juce::DynamicObject::Ptr object (new juce::DynamicObject());
            object->setProperty ("small", "1");
            object->setProperty ("big", big);
            juce::MemoryOutputStream bytes;
            bytes.writeText (juce::JSON::toString (juce::var (object.get()), false, 15), true, true, "\r\n");
            ASSERT_GT (bytes.getDataSize(), (size_t) 8'600'000);
            ASSERT_TRUE (storeFile ("global_var").replaceWithData (bytes.getData(), bytes.getDataSize()));
        }

        const auto small = evaluate ("gg('small')");
        EXPECT_TRUE (small.isString() && small.toString() == "1") << json (small);
        EXPECT_TRUE (isNumber (evaluate ("lengthOf('big')"), big.length()));

        // What a recipe stores: 4.4 million characters, and 720,000 that are
        // not ASCII (12 bytes each as an escape in UTF-16).
        const auto storedLong = evaluate ("storeLong(4400000)");
        EXPECT_TRUE (isNumber (storedLong, 1)) << json (storedLong) << "\n" << storeApp.getLogLines().joinIntoString ("\n");
        EXPECT_EQ (storeValue ("global_var", "long").length(), 4'400'000);

        const auto wide = repeatedText (juce::String::charToString ((juce::juce_wchar) 0x00e9), 720'000);
        EXPECT_TRUE (isNumber (evaluate ("storeWide('" + juce::String::charToString ((juce::juce_wchar) 0x00e9) + "', 720000)"), 1));
        EXPECT_TRUE (storeValue ("global_var", "wide") == wide);
        EXPECT_TRUE (storeValue ("global_var", "big") == big);

        // Past the cap (5.76 million such characters, 69 MB): refused with a line in the log, 0 to the recipe, and
        // the store as it was.
        juce::MemoryBlock before, after;
        ASSERT_TRUE (storeFile ("global_var").loadFileAsData (before));
        storeApp.clearCalls();
        EXPECT_TRUE (isNumber (evaluate ("storeEightWide()"), 0));
        ASSERT_TRUE (storeFile ("global_var").loadFileAsData (after));
        EXPECT_TRUE (after == before);
        EXPECT_TRUE (storeApp.getLogLines().joinIntoString ("\n").contains ("would be larger than"))
            << storeApp.getLogLines().joinIntoString ("\n");
    }
}
