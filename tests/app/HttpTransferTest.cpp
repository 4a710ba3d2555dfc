/*
 * Tests HttpTransfer against an HTTP server on the loopback interface: download puts a reply into
 * a file, fetch into memory. The fixture supplies the server, an empty folder with the target's
 * path in it, and a set of limits that a test tightens where a limit is its subject. Routes are
 * registered before the request that uses them. A rule checked throughout is that a failed
 * transfer leaves no partial file behind.
 */
#include <gtest/gtest.h>

#include "app/HttpTransfer.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <thread>

namespace
{
    using testing_support::LoopbackHttpServer;
    using Response = LoopbackHttpServer::Response;

    // Counts the UTF-8 bytes without the closing null, which would otherwise be sent as part of
    // the body.
    juce::MemoryBlock bytesOf (const juce::String& text)     { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

    class HttpTransferTest : public testing::Test
    {
    protected:
        // The size limit of 1 << 20, or 1048576 bytes, lies above the largest body served here, so
        // with these limits only the condition under test can fail a transfer. Three redirects let
        // the chain from "/a" to "/c" through and stop the longer one from "/hop0".
        HttpTransfer::Limits limits()
        {
            HttpTransfer::Limits l;
            l.connectionTimeoutMs = 5000;
            l.totalTimeoutMs = 60000;
            l.maxBytes = 1 << 20;
            l.maxRedirects = 3;
            return l;
        }

        juce::Result download (const juce::String& path, const HttpTransfer::Limits& l, bool replace = false,
                               const HttpTransfer::StopCheck& stop = {})
        {
            // The false asks for a GET; the test that posts passes true there, together with POST
            // data.
            return HttpTransfer::download (server.getUrl (path), false, target, replace, l, stop, received);
        }

        LoopbackHttpServer server;
        testing_support::TemporaryFolder folder;
        juce::File target = folder.getChildFile ("tool.zip");
        // Starts at a value no transfer reports, so a later 0 shows that download set it.
        juce::int64 received = -1;
    };

    TEST_F (HttpTransferTest, AWholeReplyIsPlacedAtTheTarget)
    {
        Response reply;
        reply.body = testing_support::patternBytes (300000);
        server.addRoute ("GET", "/tool.zip", reply);

        const auto result = download ("/tool.zip", limits());

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (received, 300000);

        juce::MemoryBlock written;
        ASSERT_TRUE (target.loadFileAsData (written));
        EXPECT_EQ (written, reply.body);
        // The whole folder is listed, not just the target, so a temporary file left beside it
        // would fail the test.
        EXPECT_EQ (testing_support::listTree (folder.getFolder()), juce::StringArray ("tool.zip"));
    }

    TEST_F (HttpTransferTest, FailedTransfersLeaveNoFile)
    {
        Response error;
        error.status = 404;
        error.body = bytesOf ("<html>not here</html>");
        server.addRoute ("GET", "/missing", error);

        Response truncated;
        truncated.body = testing_support::patternBytes (1000);
        // The reply announces 5000 bytes and ends after 1000. It has to be reported as broken off
        // and not kept as a short file.
        truncated.declaredLength = 5000;
        server.addRoute ("GET", "/truncated", truncated);

        Response big;
        big.body = testing_support::patternBytes (4096);
        server.addRoute ("GET", "/big", big);

        // Makes five redirects, from "/hop0" to "/hop1" and on to "/hop5", two more than the limit
        // allows. The text at "/hop5" must not be reached.
        for (int i = 0; i < 5; ++i)
            server.addRedirect ("GET", "/hop" + juce::String (i), "/hop" + juce::String (i + 1));

        server.addText ("GET", "/hop5", "arrived");
        server.addSilentRoute ("GET", "/silent");

        // 2048 is half the size of the "/big" body, so that reply exceeds the limit.
        auto small = limits();
        small.maxBytes = 2048;

        // For the server that never answers. With the usual limits this one case could hold up the
        // run for as long as a minute.
        auto quick = limits();
        quick.connectionTimeoutMs = 1000;
        quick.totalTimeoutMs = 1500;

        const struct { const char* path; HttpTransfer::Limits limits; const char* reasonHas; } cases[] =
        {
            { "/missing",   limits(), "status 404" },
            { "/truncated", limits(), "broke off" },
            { "/big",       small,    "larger than 2048" },
            { "/hop0",      limits(), "redirects" },
            { "/silent",    quick,    "" },
            { "/nowhere",   limits(), "status 404" },
        };

        for (auto& c : cases)
        {
            const auto result = download (c.path, c.limits);

            EXPECT_TRUE (result.failed()) << c.path;
            EXPECT_TRUE (result.getErrorMessage().contains (c.reasonHas)) << c.path << ": " << result.getErrorMessage();
            // Also 0 for the truncated reply, although part of its body did arrive: the count
            // stands for a finished transfer only.
            EXPECT_EQ (received, 0) << c.path;
            EXPECT_TRUE (testing_support::listTree (folder.getFolder()).isEmpty()) << c.path << ": " << testing_support::listTree (folder.getFolder()).joinIntoString (" ");
        }
    }

    TEST_F (HttpTransferTest, RedirectsWithinTheLimitAreFollowed)
    {
        server.addRedirect ("GET", "/a", "/b");
        server.addRedirect ("GET", "/b", "/c");
        server.addText ("GET", "/c", "here");

        juce::MemoryBlock body;
        const auto result = HttpTransfer::fetch (server.getUrl ("/a"), false, limits(), {}, body);

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (body.toString(), "here");
    }

    TEST_F (HttpTransferTest, AnExistingTargetIsKeptUnlessReplacing)
    {
        server.addText ("GET", "/tool.zip", "new");
        ASSERT_TRUE (target.replaceWithText ("old"));

        // The server would answer this request properly; the download fails only because the
        // target exists. The old content stays, and no temporary file is left beside it.
        EXPECT_TRUE (download ("/tool.zip", limits(), false).failed());
        EXPECT_EQ (target.loadFileAsString(), "old");
        EXPECT_EQ (testing_support::listTree (folder.getFolder()), juce::StringArray ("tool.zip"));

        ASSERT_TRUE (download ("/tool.zip", limits(), true).wasOk());
        EXPECT_EQ (target.loadFileAsString(), "new");
    }

    TEST_F (HttpTransferTest, PostAndGetSendWhatTheyShould)
    {
        server.addText ("POST", "/form", "posted");
        server.addText ("GET", "/page", "got");

        juce::MemoryBlock body;
        ASSERT_TRUE (HttpTransfer::fetch (server.getUrl ("/form").withPOSTData ("a=1"), true, limits(), {}, body).wasOk());
        EXPECT_EQ (body.toString(), "posted");

        // Uses the same block again, which still holds "posted". The new body must replace that
        // text, not follow it.
        ASSERT_TRUE (HttpTransfer::fetch (server.getUrl ("/page?q=2"), false, limits(), {}, body).wasOk());
        EXPECT_EQ (body.toString(), "got");

        const auto requests = server.getRequests();
        // An ASSERT, because the lines below index into the list. The query arrives apart from the
        // path, so "/page?q=2" still finds the route "/page".
        ASSERT_EQ (requests.size(), 2u);
        EXPECT_EQ (requests[0].method, "POST");
        EXPECT_EQ (requests[0].getBodyText(), "a=1");
        EXPECT_EQ (requests[1].method, "GET");
        EXPECT_EQ (requests[1].query, "q=2");
    }

    TEST_F (HttpTransferTest, ATricklingBodyArrivesWhole)
    {
        // The body comes in pieces with pauses between them. A read that brings only a part must
        // not be taken for the end.
        server.addTrickle ("GET", "/slow", 600, 150, 100);

        ASSERT_TRUE (download ("/slow", limits()).wasOk());
        EXPECT_EQ (received, 600);
    }

    TEST_F (HttpTransferTest, AStopDuringATrickleEndsSoonAndLeavesNoFile)
    {
        // Far more than the test waits for: only the stop can end it.
        server.addTrickle ("GET", "/slow", 200000, 200, 100);

        std::atomic<bool> stop { false }, finished { false };
        // Written by the worker and read here only after join(), which puts the two in order, so
        // it needs no atomic.
        juce::Result result = juce::Result::ok();

        std::thread worker ([&]
        {
            // The check is called on the worker's side while this thread sets the flag, which is
            // why stop is atomic.
            result = download ("/slow", limits(), false, [&] { return stop.load(); });
            finished = true;
        });

        // Once some of the body is under way.
        const auto reply = [&] { const auto requests = server.getRequestsFor ("/slow"); return requests.empty() ? LoopbackHttpServer::Request() : requests[0]; };
        // Also ends when the transfer finishes too early, so that a failure does not sit out the
        // full 30 seconds.
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return reply().bodyBytesSent > 0 || finished.load(); }, 30000));
        stop = true;
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return finished.load(); }, 30000));
        worker.join();

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("stopped")) << result.getErrorMessage();
        EXPECT_TRUE (testing_support::listTree (folder.getFolder()).isEmpty());

        // Ended at the stop, long before the body's end.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return reply().replyEnded; }, 30000));
        // The server has ended its reply by now, so the count is final. The bound is half the
        // body, which leaves room for bytes already on their way when the stop came.
        EXPECT_LT (reply().bodyBytesSent, 100000);
    }

    // The transfer's watcher cancels the stream while the reader may be asking
    // it whether it failed; the reader must see the cancel, and (under the
    // thread sanitizer) the two must not race on the connection they share.
    TEST_F (HttpTransferTest, AStreamCancelledFromAnotherThreadTellsItsReader)
    {
        server.addTrickle ("GET", "/slow", 200000, 200, 100);

        juce::WebInputStream stream (server.getUrl ("/slow"), false);
        ASSERT_TRUE (stream.connect (nullptr));
        // The stream must be free of errors first, or the error seen below could not be put down
        // to the cancel.
        ASSERT_FALSE (stream.isError());

        // Nothing else passes between the two threads: only the stream's own
        // lock may order the cancel before the reader's look.
        std::thread canceller ([&] { stream.cancel(); });
        const auto seen = testing_support::runMessageLoopUntil ([&] { return stream.isError(); }, 30000);
        canceller.join();

        EXPECT_TRUE (seen);
        // The error must last: a second look, after the other thread has ended, has to see it as
        // well.
        EXPECT_TRUE (stream.isError());
    }

    TEST_F (HttpTransferTest, FetchCapsTheBodyAndMayTakeErrorPages)
    {
        server.addText ("GET", "/page", "<html>gone</html>", 404);
        Response big;
        big.body = testing_support::patternBytes (5000);
        server.addRoute ("GET", "/big", big);

        auto l = limits();
        // With this off, a 404 page counts as a success and its body is handed over.
        l.onlySuccess = false;
        l.maxBytes = 4096;

        juce::MemoryBlock body;
        ASSERT_TRUE (HttpTransfer::fetch (server.getUrl ("/page"), false, l, {}, body).wasOk());
        EXPECT_EQ (body.toString(), "<html>gone</html>");

        // 5000 bytes exceed the limit of 4096. The block still holds the page fetched before, so
        // the size of 0 below shows that a failure empties it.
        EXPECT_TRUE (HttpTransfer::fetch (server.getUrl ("/big"), false, l, {}, body).failed());
        EXPECT_EQ (body.getSize(), 0u);
    }
}
