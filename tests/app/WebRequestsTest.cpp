/*
 * Exercises fetchUrlText and isServerOnline against a real HTTP server on the loopback interface,
 * then checks the addresses that ServerSettings builds. A network test registers its routes, makes
 * the request, and then reads back what the server recorded. isServerOnline takes no address, so
 * the fixture leads it to the server through KORVANTIX_SERVICE_SERVER. A failed fetch yields only
 * empty text, so several tests also look at the recorded requests or the elapsed time to tell how
 * it ended.
 */
#include <gtest/gtest.h>

#include "app/ServerSettings.h"
#include "app/WebRequests.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    using testing_support::LoopbackHttpServer;
    using testing_support::ScopedEnvironment;

    // The subtraction is unsigned, so a counter that wraps in between does no harm: a start of
    // 0xfffffff0 and a reading of 0x10 give 32.
    int millisecondsSince (juce::uint32 start)      { return (int) (juce::Time::getMillisecondCounter() - start); }

    class WebRequestsTest : public testing::Test
    {
    protected:
        LoopbackHttpServer server;
        // Must stay below server: its initialiser needs the running server's root, and members are
        // destroyed in reverse, so the override ends while the server still exists.
        ScopedEnvironment serviceServer { "KORVANTIX_SERVICE_SERVER", server.getRoot() };
    };

    TEST_F (WebRequestsTest, GetReadsTheBodyAndSendsTheQueryInTheAddress)
    {
        server.addText ("GET", "/recipes/", "[ { \"title\": \"one\" } ]");

        EXPECT_EQ (fetchUrlText (server.getUrl ("/recipes/?lang=en&x=1"), false), "[ { \"title\": \"one\" } ]");

        const auto requests = server.getRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].method, "GET");
        EXPECT_EQ (requests[0].path, "/recipes/");
        EXPECT_EQ (requests[0].query, "lang=en&x=1");
        EXPECT_EQ (requests[0].body.getSize(), 0u);
    }

    TEST_F (WebRequestsTest, PostSendsTheParametersAsItsBody)
    {
        server.addText ("POST", "/form/", "posted");

        // With true, the parameters after the question mark move into the body, and the server
        // sees an empty query.
        EXPECT_EQ (fetchUrlText (server.getUrl ("/form/?a=1&b=two"), true), "posted");

        const auto requests = server.getRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].method, "POST");
        EXPECT_EQ (requests[0].query, "");
        EXPECT_EQ (requests[0].getBodyText(), "a=1&b=two");
    }

    TEST_F (WebRequestsTest, TheBodyOfAnErrorPageIsReturned)
    {
        server.addText ("GET", "/gone/", "<html>not here</html>", 404);

        // The status is not reported, so a caller can't tell an error page from an answer except
        // by its text.
        EXPECT_EQ (fetchUrlText (server.getUrl ("/gone/"), false), "<html>not here</html>");
    }

    TEST_F (WebRequestsTest, TheBodyIsUtf8AndAnyBytesAreSafe)
    {
        // The CharPointer_UTF8 wrapper matters: juce::String's plain char constructor expects
        // ASCII, not UTF-8.
        server.addText ("GET", "/text/", juce::String (juce::CharPointer_UTF8 ("K\xc3\xb6ln \xe2\x82\xac")));

        LoopbackHttpServer::Response binary;
        binary.body.append ("\xff\xfe\x80 ok", 6);
        server.addRoute ("GET", "/binary/", binary);

        EXPECT_EQ (fetchUrlText (server.getUrl ("/text/"), false), juce::String (juce::CharPointer_UTF8 ("K\xc3\xb6ln \xe2\x82\xac")));
        // The first three bytes are not valid UTF-8. What they turn into is left open; only the
        // valid end has to survive.
        EXPECT_TRUE (fetchUrlText (server.getUrl ("/binary/"), false).endsWith (" ok"));

        LoopbackHttpServer::Response cutShort;
        // 0xe2 announces a three-byte character, so two bytes are missing. A decoder that believed
        // it would read past the end of the body.
        cutShort.body.append ("ok\xe2", 3);      // a character cut off at the end
        server.addRoute ("GET", "/cut/", cutShort);
        EXPECT_TRUE (fetchUrlText (server.getUrl ("/cut/"), false).startsWith ("ok"));
    }

    TEST_F (WebRequestsTest, UpToFiveRedirectsAreFollowed)
    {
        // Six redirects in a row, hop0 to hop6. Starting at hop1 takes five of them, starting at
        // hop0 all six, which puts the two fetches on either side of the limit.
        for (int i = 0; i < 6; ++i)
            server.addRedirect ("GET", "/hop" + juce::String (i) + "/", "/hop" + juce::String (i + 1) + "/");

        server.addText ("GET", "/hop6/", "arrived");

        EXPECT_EQ (fetchUrlText (server.getUrl ("/hop1/"), false), "arrived") << "five redirects";
        EXPECT_EQ (server.getRequestsFor ("/hop6/").size(), 1u);

        // Otherwise the first fetch's visit to hop6 would still be on record and fail the last
        // check.
        server.clearRequests();
        EXPECT_EQ (fetchUrlText (server.getUrl ("/hop0/"), false), "") << "six are too many";
        EXPECT_TRUE (server.getRequestsFor ("/hop6/").empty());
    }

    TEST_F (WebRequestsTest, ASilentServerEndsTheRequestAfterTheTimeOut)
    {
        server.addSilentRoute ("GET", "/silent/");

        auto limits = makeWebRequestLimits();
        limits.connectionTimeoutMs = 1000;

        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_EQ (fetchUrlText (server.getUrl ("/silent/"), false, {}, limits), "");
        const auto elapsed = millisecondsSince (start);

        EXPECT_EQ (server.getRequestsFor ("/silent/").size(), 1u) << "the request did arrive";
        // It waited, and it ended (the system's own time-out would take minutes).
        EXPECT_GE (elapsed, 900);
        EXPECT_LT (elapsed, 15000);
    }

    TEST_F (WebRequestsTest, AnAnswerWithinTheTimeOutIsRead)
    {
        server.addText ("GET", "/slow/", "late but here", 200, 400);

        // No limits are passed, so it is the default ones that must leave room for a late answer.
        EXPECT_EQ (fetchUrlText (server.getUrl ("/slow/"), false), "late but here");
    }

    TEST_F (WebRequestsTest, ARefusedConnectionGivesTheEmptyTextAtOnce)
    {
        // A port that was just free and is closed again.
        const auto probe = ::socket (AF_INET, SOCK_STREAM, 0);
        // The port stays zero, which makes bind pick a free one; getsockname then reads it back,
        // in network byte order.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        ASSERT_EQ (::bind (probe, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ASSERT_EQ (::getsockname (probe, reinterpret_cast<sockaddr*> (&address), &length), 0);
        ::close (probe);

        // With time-outs past ctest's own: a request that waited for them
        // instead of ending at the refusal hangs the test.
        auto limits = makeWebRequestLimits();
        limits.connectionTimeoutMs = limits.totalTimeoutMs = 600000;

        EXPECT_EQ (fetchUrlText (juce::URL ("http://127.0.0.1:" + juce::String (ntohs (address.sin_port)) + "/time/"), true, {}, limits), "");
    }

    TEST_F (WebRequestsTest, AReplyThatTricklesEndsAtTheTotalDeadline)
    {
        // 500 bytes a second, fast enough for curl's stall check: twenty
        // minutes of it without a total deadline.
        server.addTrickle ("GET", "/slow/", 600000, 100, 200);

        auto limits = makeWebRequestLimits();
        limits.totalTimeoutMs = 1500;

        const auto start = juce::Time::getMillisecondCounter();
        // Some 750 bytes can have arrived by 1500 ms, yet the result is empty: a partial reply is
        // dropped, not returned.
        EXPECT_EQ (fetchUrlText (server.getUrl ("/slow/"), false, {}, limits), "");
        EXPECT_LT (millisecondsSince (start), 20000);
    }

    TEST_F (WebRequestsTest, AStopEndsTheRequestAndAReplyOverTheCapIsRefused)
    {
        server.addTrickle ("GET", "/slow/", 600000, 100, 200);

        // Only the stop can end it: the trickle and its deadline outlast the
        // test's time-out.
        auto limits = makeWebRequestLimits();
        // 600000 bytes at 500 a second take 1200 s, exactly this deadline.
        limits.totalTimeoutMs = 20 * 60 * 1000;

        // Atomic because the request's thread reads it while the test sets it. It and limits are
        // captured by reference and declared before pending, whose destructor waits for the task,
        // so both outlive it.
        std::atomic<bool> stop { false };
        auto pending = std::async (std::launch::async, [&] { return fetchUrlText (server.getUrl ("/slow/"), false, [&] { return stop.load(); }, limits); });

        // The stop must meet a request under way, not one that has yet to start.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return server.getRequestsFor ("/slow/").size() == 1; }, 20000));
        stop = true;
        EXPECT_EQ (pending.get(), "");

        // The maker's replies are a few lines: a mebibyte is no answer.
        LoopbackHttpServer::Response large;
        // The cap is inclusive: 1048577 bytes are refused here, 1048576 are accepted below.
        large.body = testing_support::patternBytes ((size_t (1) << 20) + 1);
        server.addRoute ("GET", "/large/", large);
        EXPECT_EQ (fetchUrlText (server.getUrl ("/large/"), false), "");

        large.body = testing_support::patternBytes (size_t (1) << 20);
        server.addRoute ("GET", "/large/", large);
        // length() counts characters, so this also needs every pattern byte to decode to one
        // character.
        EXPECT_EQ (fetchUrlText (server.getUrl ("/large/"), false).length(), 1 << 20);
    }

    TEST_F (WebRequestsTest, ALocalFileUrlReadsTheFile)
    {
        testing_support::TemporaryFolder folder;
        const auto file = folder.getChildFile ("record.txt");
        // 8 + 1 + 8 bytes: the terminating zero is not written.
        file.replaceWithData ("line one\nline two", 17);

        EXPECT_EQ (fetchUrlText (juce::URL (file), false), "line one\nline two");
    }

    struct OnlineCase { const char* reply; bool online; };

    TEST_F (WebRequestsTest, TheServerIsOnlineWhenTheTimeIsAPositiveNumber)
    {
        // Leading white space is skipped and the digits at the start count, so "12abc" is 12,
        // while text without digits counts as zero and is offline.
        const OnlineCase cases[] =
        {
            { "1712345678",        true },
            { "  1712345678\r\n",  true },
            { "12abc",             true },
            { "",                  false },
            { "0",                 false },
            { "-5",                false },
            { "abc",               false },
            { "  \n",              false },
        };

        for (const auto& c : cases)
        {
            // The same route is registered on each pass, so the latest reply has to replace the
            // one before.
            server.addText ("POST", "/time/", c.reply);
            EXPECT_EQ (isServerOnline(), c.online) << "reply: \"" << c.reply << "\"";
        }

        for (auto& request : server.getRequests())
        {
            EXPECT_EQ (request.method, "POST");
            EXPECT_EQ (request.path, "/time/");
            EXPECT_EQ (request.body.getSize(), 0u) << "an empty body";
        }
    }

    TEST_F (WebRequestsTest, TheServerIsOfflineWhenTheTimeIsNotThere)
    {
        // Has to come before the route is added. The 404 page's body is returned like any other,
        // so it is its text, not a positive number, that means offline.
        EXPECT_FALSE (isServerOnline()) << "no route: a 404 page";

        server.addSilentRoute ("POST", "/time/");
        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (isServerOnline());
        EXPECT_LT (millisecondsSince (start), 15000) << "bounded by the 2000 ms time-out, not the system's minutes";
    }

    //==============================================================================
    TEST (ServerSettings, TheBuildsAddressesUnlessTheEnvironmentSaysOtherwise)
    {
        // Unset first, so that variables from the shell running the tests can't change the result.
        ScopedEnvironment site ("KORVANTIX_WEB_SITE", std::nullopt);
        ScopedEnvironment service ("KORVANTIX_SERVICE_SERVER", std::nullopt);

        EXPECT_EQ (ServerSettings::getWebSiteRoot(), juce::String (KORVANTIX_WEB_SITE).trimCharactersAtEnd ("/"));
        EXPECT_EQ (ServerSettings::getServiceServerRoot(), juce::String (KORVANTIX_SERVICE_SERVER).trimCharactersAtEnd ("/"));

        // Overrides the same variable again inside the first override; destruction in reverse
        // order undoes them one by one.
        ScopedEnvironment emptySite ("KORVANTIX_WEB_SITE", juce::String());
        EXPECT_EQ (ServerSettings::getWebSiteRoot(), juce::String (KORVANTIX_WEB_SITE).trimCharactersAtEnd ("/"))
            << "an empty variable does not count";
    }

    // Holds the getter, not its result, so the address is built inside the loop, while the
    // overrides are in force.
    struct AddressCase { juce::URL (*make)(); const char* expected; };

    TEST (ServerSettings, EnvironmentRootsAndTheFixedPaths)
    {
        // One root ends with a slash and the other does not; both must come out without it, since
        // the fixed paths bring their own.
        ScopedEnvironment site ("KORVANTIX_WEB_SITE", juce::String ("http://127.0.0.1:8080/"));
        ScopedEnvironment service ("KORVANTIX_SERVICE_SERVER", juce::String ("http://127.0.0.1:9090"));

        EXPECT_EQ (ServerSettings::getWebSiteRoot(), "http://127.0.0.1:8080");
        EXPECT_EQ (ServerSettings::getServiceServerRoot(), "http://127.0.0.1:9090");

        // The two ports show which root an address came from: /recipes/ exists under both, the
        // catalogue on 9090 and the page on 8080.
        const AddressCase cases[] =
        {
            { ServerSettings::getTimeUrl,            "http://127.0.0.1:9090/time/" },
            { ServerSettings::getRecipeCatalogueUrl, "http://127.0.0.1:9090/recipes/" },
            { ServerSettings::getUpdateCheckUrl,     "http://127.0.0.1:8080/download/KorvantixApp-beta.linux?check" },
            { ServerSettings::getSupportPageUrl,     "http://127.0.0.1:8080/support/" },
            { ServerSettings::getRecipesPageUrl,     "http://127.0.0.1:8080/recipes/" },
        };

        // toString (true) keeps the query, without which "?check" would not be compared.
        for (const auto& c : cases)
            EXPECT_EQ (c.make().toString (true), c.expected);
    }
}
