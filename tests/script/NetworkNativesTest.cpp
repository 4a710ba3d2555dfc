/*
 * Drives the openUrl and downloadFile natives of a script run against a loopback HTTP server. A
 * test registers routes, calls startRun with the reply that sets the run online or offline, then
 * calls the natives through run->call and compares the results, the recorded requests and the
 * files in a temporary folder. Starting a run posts to "/time/" by itself, so tests that count
 * requests over all paths clear the record between startRun and their own calls.
 */
#include <gtest/gtest.h>

#include "script/ScriptTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <atomic>
#include <thread>

namespace
{
    using script_testing::ScriptRun;
    using testing_support::LoopbackHttpServer;
    using Response = LoopbackHttpServer::Response;

    // A run of a built-in publisher's recipe with the monitor off, so no
    // prompt stands in the way; it asked "/time/" when it ran.
    class NetworkNativesTest : public testing::Test
    {
    protected:
        void startRun (const juce::String& timeReply)
        {
            // The route has to stand before run() starts, because the run asks for it on the way.
            // A test may call this again on the same server, and then the latest reply is the one
            // that counts.
            server.addText ("POST", "/time/", timeReply);
            run = std::make_unique<ScriptRun> (juce::String(), script_testing::RunOptions { .permissionPreset = 1 });
            run->run();
        }

        juce::String url (const juce::String& path) const  { return server.getRoot() + path; }

        // Declaration order matters here: serviceServer reads server.getRoot() while it is built,
        // so server comes first. The run is declared last and destroyed first, while the server,
        // the environment variable and the folder still exist.
        LoopbackHttpServer server;
        testing_support::ScopedEnvironment serviceServer { "KORVANTIX_SERVICE_SERVER", server.getRoot() };
        testing_support::TemporaryFolder folder;
        std::unique_ptr<ScriptRun> run;
    };

    TEST_F (NetworkNativesTest, TheTimeReplyDecidesWhetherTheRunIsOnline)
    {
        // The replies fit one rule: the leading whole number must be above zero. Blanks around it
        // and text after it do no harm, so "42abc" reads as 42, while "abc" and "" hold no number
        // and count as offline like "0".
        const struct { const char* reply; bool online; } cases[] = {
            { " 17 \n", true }, { "42abc", true }, { "0", false }, { "-5", false }, { "abc", false }, { "", false },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.reply);
            server.clearRequests();
            startRun (c.reply);

            EXPECT_EQ (run->job->apiState.online, c.online);
            ASSERT_EQ (server.getRequestsFor ("/time/").size(), 1u);
            EXPECT_EQ (server.getRequestsFor ("/time/")[0].method, "POST");
        }
    }

    TEST_F (NetworkNativesTest, AnOfflineRunNeverReachesTheNetwork)
    {
        server.addText ("GET", "/page", "text");
        // Zero makes the run offline. The request for "/time/" is then cleared away with the
        // recorded calls, so the zero count below speaks of the two natives alone.
        startRun ("0");
        server.clearRequests();
        run->app.clearCalls();

        EXPECT_VAR_EQ (run->call ("openUrl", { url ("/page") }), juce::var (false));
        EXPECT_VAR_EQ (run->call ("downloadFile", { folder.getChildFile ("f").getFullPathName(), url ("/page") }), juce::var (false));
        EXPECT_EQ (server.countRequests(), 0);
        EXPECT_FALSE (folder.getChildFile ("f").exists());
        EXPECT_EQ (run->logLines(), juce::StringArray());
    }

    TEST_F (NetworkNativesTest, OpenUrlGetsOrPostsAndReturnsTheText)
    {
        server.addText ("GET", "/page", "got");
        server.addText ("POST", "/page", "posted");
        server.addText ("GET", "/gone", "<html>gone</html>", 404);
        startRun ("1");
        server.clearRequests();

        EXPECT_VAR_EQ (run->call ("openUrl", { url ("/page?x=1") }), juce::var ("got"));
        // An empty second argument means no body, so this stays a GET; a text that is not empty
        // makes the call a POST.
        EXPECT_VAR_EQ (run->call ("openUrl", { url ("/page"), "" }), juce::var ("got"));
        EXPECT_VAR_EQ (run->call ("openUrl", { url ("/page"), "a=b" }), juce::var ("posted"));
        // An undefined argument is not the same as a missing one: it is turned into the text
        // "undefined" and posted.
        EXPECT_VAR_EQ (run->call ("openUrl", { url ("/page"), juce::var::undefined() }), juce::var ("posted"));
        // The status is not reported: the body of a 404 comes back like that of a success.
        EXPECT_VAR_EQ (run->call ("openUrl", { url ("/gone") }), juce::var ("<html>gone</html>"));

        const auto requests = server.getRequestsFor ("/page");
        ASSERT_EQ (requests.size(), 4u);
        EXPECT_EQ (requests[0].method, "GET");
        EXPECT_EQ (requests[0].query, "x=1");
        EXPECT_EQ (requests[1].method, "GET");
        EXPECT_EQ (requests[2].method, "POST");
        EXPECT_EQ (requests[2].getBodyText(), "a=b");
        EXPECT_EQ (requests[3].getBodyText(), "undefined");
    }

    TEST_F (NetworkNativesTest, OpenUrlGivesNothingForABrokenReply)
    {
        Response truncated;
        truncated.body = testing_support::patternBytes (100);
        // The reply promises 1000 bytes and delivers 100, so it ends 900 bytes short and the
        // partial text is dropped.
        truncated.declaredLength = 1000;
        server.addRoute ("GET", "/truncated", truncated);
        startRun ("1");

        EXPECT_VAR_EQ (run->call ("openUrl", { url ("/truncated") }), juce::var (""));
        EXPECT_VAR_EQ (run->call ("openUrl", { url ("/nothing-here-either") }), juce::var ("no route"));
    }

    TEST_F (NetworkNativesTest, DownloadFilePlacesOnlyAWholeSuccessfulReply)
    {
        Response tool;
        tool.body = testing_support::patternBytes (70000);
        server.addRoute ("POST", "/tool.zip", tool);
        server.addText ("POST", "/empty", "");
        server.addText ("POST", "/missing", "<html>not here</html>", 404);
        Response truncated;
        truncated.body = testing_support::patternBytes (100);
        truncated.declaredLength = 1000;
        server.addRoute ("POST", "/truncated", truncated);

        for (int i = 0; i < 11; ++i)
            server.addRedirect ("*", "/hop" + juce::String (i), "/hop" + juce::String (i + 1));

        startRun ("1");

        const auto nested = folder.getChildFile ("new/deeper/tool.zip");
        EXPECT_VAR_EQ (run->call ("downloadFile", { nested.getFullPathName(), url ("/tool.zip") }), juce::var ((juce::int64) 70000));
        juce::MemoryBlock written;
        ASSERT_TRUE (nested.loadFileAsData (written));
        EXPECT_EQ (written, tool.body);

        const auto empty = folder.getChildFile ("empty");
        // An empty reply is a success of zero bytes: the result is the number 0 and an empty file
        // is left, unlike the false of the failures below.
        EXPECT_VAR_EQ (run->call ("downloadFile", { empty.getFullPathName(), url ("/empty") }), juce::var ((juce::int64) 0));
        EXPECT_TRUE (empty.existsAsFile());

        for (auto* path : { "/missing", "/truncated", "/hop0" })
        {
            SCOPED_TRACE (path);
            EXPECT_VAR_EQ (run->call ("downloadFile", { folder.getChildFile ("failed").getFullPathName(), url (path) }), juce::var (false));
        }

        // Comparing the whole tree also catches a partial file left under some other name.
        EXPECT_EQ (testing_support::listTree (folder.getFolder()), juce::StringArray ({ "empty", "new", "new/deeper", "new/deeper/tool.zip" }));
    }

    TEST_F (NetworkNativesTest, AddressesJuceCannotParseNeverReachTheNetwork)
    {
        server.addText ("*", "/page", "text");
        startRun ("1");
        server.clearRequests();

        // juce::URL asserts on escapes that decode to no UTF-8 (a failed test
        // here); other schemes and user names are not the network natives'.
        for (auto* tail : { "/page?q=%e8%e8%ff", "/page#%c3", "/page?q=%00" })
        {
            SCOPED_TRACE (tail);
            EXPECT_VAR_EQ (run->call ("openUrl", { url (tail) }), juce::var (false));
            EXPECT_VAR_EQ (run->call ("downloadFile", { folder.getChildFile ("f").getFullPathName(), url (tail) }), juce::var (false));
        }

        for (const auto& address : { juce::String ("file:///etc/passwd"), url ("/page").replace ("http://", "http://me@") })
        {
            SCOPED_TRACE (address);
            EXPECT_VAR_EQ (run->call ("openUrl", { address }), juce::var (false));
            EXPECT_VAR_EQ (run->call ("downloadFile", { folder.getChildFile ("f").getFullPathName(), address }), juce::var (false));
        }

        EXPECT_EQ (server.countRequests(), 0);
        EXPECT_FALSE (folder.getChildFile ("f").exists());
        // These escapes decode to valid UTF-8, the euro sign, so the request goes out. It shows
        // that escapes as such are not refused and that the run was online all along.
        EXPECT_VAR_EQ (run->call ("openUrl", { url ("/page?q=%e2%82%ac") }), juce::var ("text"));
    }

    TEST_F (NetworkNativesTest, DownloadFileKeepsAnExistingFileAndSendsItsBody)
    {
        server.addText ("POST", "/tool.zip", "new");
        startRun ("1");
        const auto target = folder.getChildFile ("tool.zip");
        ASSERT_TRUE (target.replaceWithText ("old"));
        server.clearRequests();

        // An existing target is refused before a request is made: the result is false, the old
        // text stays and the server sees nothing.
        EXPECT_VAR_EQ (run->call ("downloadFile", { target.getFullPathName(), url ("/tool.zip") }), juce::var (false));
        EXPECT_EQ (target.loadFileAsString(), "old");
        EXPECT_EQ (server.countRequests(), 0);

        const auto other = folder.getChildFile ("other.zip");
        EXPECT_VAR_EQ (run->call ("downloadFile", { other.getFullPathName(), url ("/tool.zip"), "key=1" }), juce::var ((juce::int64) 3));
        // Here undefined gives an empty body, where openUrl would post the word "undefined".
        EXPECT_EQ (run->call ("downloadFile", { folder.getChildFile ("third").getFullPathName(), url ("/tool.zip"), juce::var::undefined() }),
                   juce::var ((juce::int64) 3));

        const auto requests = server.getRequestsFor ("/tool.zip");
        ASSERT_EQ (requests.size(), 2u);
        EXPECT_EQ (requests[0].method, "POST");
        EXPECT_EQ (requests[0].getBodyText(), "key=1");
        EXPECT_EQ (requests[1].method, "POST");
        EXPECT_EQ (requests[1].getBodyText(), "");
    }

    TEST_F (NetworkNativesTest, StoppingTheRunEndsATricklingDownloadAndLeavesNoFile)
    {
        // 200 bytes every 100 ms of 200 kB: only the stop can end it in time.
        server.addTrickle ("POST", "/slow", 200000, 200, 100);
        startRun ("1");

        const auto target = folder.getChildFile ("slow.bin");
        juce::var result;
        std::atomic<bool> finished { false };

        // downloadFile holds its thread until the transfer ends, so it runs on a worker while this
        // thread keeps the message loop going and can signal the stop.
        std::thread worker ([&]
        {
            result = run->call ("downloadFile", { target.getFullPathName(), url ("/slow") });
            finished = true;
        });

        // Once some of the body is under way.
        const auto reply = [&] { const auto requests = server.getRequestsFor ("/slow"); return requests.empty() ? LoopbackHttpServer::Request() : requests[0]; };
        // The wait also ends when the call has finished, so a download that fails at once does not
        // use up the full 30 seconds.
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return reply().bodyBytesSent > 0 || finished.load(); }, 30000));
        run->job->signalJobShouldExit();

        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return finished.load(); }, 30000));
        // The join comes before result is read, because result is a plain variable written by the
        // worker.
        worker.join();

        EXPECT_VAR_EQ (result, juce::var (false));
        EXPECT_TRUE (testing_support::listTree (folder.getFolder()).isEmpty()) << testing_support::listTree (folder.getFolder()).joinIntoString (" ");

        // Ended at the stop, long before the body's end.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return reply().replyEnded; }, 30000));
        // replyEnded was awaited first, so the byte count no longer grows. At about 2000 bytes a
        // second, 100000 bytes would take some 50 seconds.
        EXPECT_LT (reply().bodyBytesSent, 100000);
    }
}
