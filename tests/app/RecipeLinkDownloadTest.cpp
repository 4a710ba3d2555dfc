/*
 * Checks the way from a recipe link to a file on disk: whether the link belongs to the site, which
 * file name it gives, and what a download leaves behind. The first two are plain string checks.
 * The downloads run against an HTTP server on the loopback address whose root also serves as the
 * site, so a link built from it passes the site check. Those tests set up their routes, call the
 * download, then judge it by the result, the requests the server counted and the files in a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include "app/RecipeLinkDownload.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

namespace
{
    using testing_support::LoopbackHttpServer;
    using testing_support::TemporaryFolder;

    TEST (RecipeLink, IsTakenOnlyFromTheSitesOwnSchemeHostAndPort)
    {
        const juce::String site ("https://www.site.test");

        // Case is ignored and white space around the link is dropped. The port counts by value:
        // https with :443 is the same place as no port, :8443 is not. Among the refused links, the
        // site's name stands at the start of a longer host, before an @ (where it is only user
        // information) and in the path of another host, so a search for the name in the text would
        // take them wrongly.
        const std::pair<const char*, bool> cases[] = {
            { "https://www.site.test/recipes/loud.recipe",          true },
            { "HTTPS://WWW.SITE.TEST/recipes/LOUD.RECIPE",          true },
            { "https://www.site.test:443/a.recipe",                 true },
            { "  https://www.site.test/a.recipe\r\n",               true },
            { "https://www.site.test/a.recipe?x=1",                 false },
            { "https://www.site.test/page.html",                    false },
            { "http://www.site.test/a.recipe",                      false },
            { "https://www.site.test:8443/a.recipe",                false },
            { "https://www.site.test.evil.example/a.recipe",        false },
            { "https://www.site.test@evil.example/a.recipe",        false },
            { "https://evil.example/www.site.test/a.recipe",        false },
            { "file:///home/me/a.recipe",                           false },
            { "/home/me/a.recipe",                                  false },
            { "",                                                   false },
        };

        for (auto [link, taken] : cases)
            EXPECT_EQ (isRecipeLinkFromSite (link, site), taken) << link;

        // A site may be plain http with a port of its own; then scheme and port must both match,
        // so 8080 passes and 8081 does not.
        EXPECT_TRUE (isRecipeLinkFromSite ("http://127.0.0.1:8080/x/a.recipe", "http://127.0.0.1:8080"));
        EXPECT_FALSE (isRecipeLinkFromSite ("http://127.0.0.1:8081/x/a.recipe", "http://127.0.0.1:8080"));
    }

    TEST (RecipeLink, FileNameIsThePlainLastPart)
    {
        EXPECT_EQ (getRecipeLinkFileName ("https://s.test/r/loud.recipe"), "loud.recipe");
        // Escapes are kept as written: the name holds the characters %20, not a space.
        EXPECT_EQ (getRecipeLinkFileName ("https://s.test/r/a%20b.recipe"), "a%20b.recipe");
        // An empty name means that the link gives none; here nothing follows the last slash.
        EXPECT_EQ (getRecipeLinkFileName ("https://s.test/r/"), "");
        // Taken as a file name, two dots would mean the parent folder.
        EXPECT_EQ (getRecipeLinkFileName ("https://s.test/r/.."), "");
        // Splitting at slashes alone leaves the whole of ..\..\x.recipe as the last part, which
        // Windows would read as a path. It is refused, not shortened to x.recipe.
        EXPECT_EQ (getRecipeLinkFileName ("https://s.test/r/..\\..\\x.recipe"), "");
    }

    class RecipeLinkDownloadTest : public testing::Test
    {
    protected:
        // Passes the server's root both as the start of the link and as the site, so the site
        // check succeeds and the test reaches the transfer itself.
        juce::Result download (const juce::String& path, RecipeDownloadLimits limits = {})
        {
            return downloadRecipeLink (server.getRoot() + path, server.getRoot(), target, limits);
        }

        /** Nothing but the target (no temporary file) is left in the folder. */
        juce::StringArray filesInFolder() const
        {
            juce::StringArray names;

            // The search does not go into subfolders; it lists files that lie directly beside the
            // target.
            for (auto& file : folder.getFolder().findChildFiles (juce::File::findFiles, false, "*"))
                names.add (file.getFileName());

            return names;
        }

        LoopbackHttpServer server;
        TemporaryFolder folder;
        // Declared after the folder because its initialiser uses it.
        juce::File target = folder.getChildFile ("loud.recipe");
    };

    TEST_F (RecipeLinkDownloadTest, PostsWithoutABodyAndWritesTheReply)
    {
        server.addText ("POST", "/r/loud.recipe", "header={};");

        { const auto result = download ("/r/loud.recipe"); EXPECT_TRUE (result.wasOk()) << result.getErrorMessage(); }

        EXPECT_EQ (target.loadFileAsString(), "header={};");
        // An ASSERT, because the next lines index the first request.
        ASSERT_EQ (server.getRequests().size(), 1u);
        EXPECT_EQ (server.getRequests()[0].method, "POST");
        EXPECT_EQ (server.getRequests()[0].body.getSize(), 0u);
        EXPECT_EQ (filesInFolder(), juce::StringArray ("loud.recipe"));
    }

    TEST_F (RecipeLinkDownloadTest, ADownloadAgainReplacesTheFile)
    {
        target.replaceWithText ("old");
        server.addText ("POST", "/r/loud.recipe", "new");

        { const auto result = download ("/r/loud.recipe"); EXPECT_TRUE (result.wasOk()) << result.getErrorMessage(); }
        EXPECT_EQ (target.loadFileAsString(), "new");
    }

    TEST_F (RecipeLinkDownloadTest, AFailureLeavesTheOldFileAlone)
    {
        target.replaceWithText ("old");

        server.addText ("POST", "/r/missing.recipe", "not here", 404);
        server.addText ("POST", "/r/empty.recipe", "");
        // 5000 one-byte characters, above the 4096 bytes allowed below; the other replies stay
        // under that limit, so they fail for their own reasons.
        server.addText ("POST", "/r/huge.recipe", juce::String::repeatedString ("x", 5000));
        LoopbackHttpServer::Response away;
        away.status = 302;
        away.headers.set ("Server", "loopback");
        // Another port than the server's, hence another site.
        away.headers.set ("Location", "http://localhost:1/a.recipe");
        server.addRoute ("POST", "/r/away.recipe", away);
        server.addSilentRoute ("POST", "/r/silent.recipe");

        RecipeDownloadLimits small;
        small.maxBytes = 4096;
        small.connectionTimeoutMs = 1000;

        for (auto* path : { "/r/missing.recipe", "/r/empty.recipe", "/r/huge.recipe", "/r/away.recipe", "/r/silent.recipe" })
        {
            SCOPED_TRACE (path);
            // The counter is an unsigned 32-bit value, so the difference taken below stays right
            // even if it wraps in between.
            const auto start = juce::Time::getMillisecondCounter();
            EXPECT_TRUE (download (path, small).failed());

            if (juce::String (path) == "/r/silent.recipe")
            {
                EXPECT_LT (juce::Time::getMillisecondCounter() - start, 8000u);    // the 1 s limit, not the default 10 s
            }

            // The old text is written once, before the loop, so damage done by one path would also
            // show in the rounds after it.
            EXPECT_EQ (target.loadFileAsString(), "old");
            EXPECT_EQ (filesInFolder(), juce::StringArray ("loud.recipe"));
        }
    }

    TEST_F (RecipeLinkDownloadTest, FollowsRedirectsWithinTheSite)
    {
        // JUCE's curl reader drops the first response header, as real servers
        // send Date or Server first; so does this reply.
        LoopbackHttpServer::Response redirect;
        redirect.status = 302;
        redirect.headers.set ("Server", "loopback");
        redirect.headers.set ("Location", server.getRoot() + "/files/loud.recipe");
        server.addRoute ("POST", "/r/loud.recipe", redirect);
        // Registered for GET: after a 302 the client asks for the new address with GET, although
        // the first request was a POST.
        server.addText ("GET", "/files/loud.recipe", "moved");

        { const auto result = download ("/r/loud.recipe"); EXPECT_TRUE (result.wasOk()) << result.getErrorMessage(); }
        EXPECT_EQ (target.loadFileAsString(), "moved");
    }

    TEST_F (RecipeLinkDownloadTest, RefusesLinksOfOtherSitesWithoutAsking)
    {
        // The server is up and could answer, so a count of zero requests shows that the link was
        // refused before any connection.
        EXPECT_TRUE (downloadRecipeLink (server.getRoot() + "/r/a.recipe", "https://www.site.test", target).failed());
        EXPECT_EQ (server.countRequests(), 0);
        EXPECT_FALSE (target.exists());
    }

    TEST_F (RecipeLinkDownloadTest, EscapesThatAreNoTextNeverReachJucesUrl)
    {
        // juce::URL asserts on these (a failed test here): the dropped link,
        // and an address the site redirects to.
        LoopbackHttpServer::Response redirect;
        redirect.status = 302;
        redirect.headers.set ("Server", "loopback");
        // Not valid UTF-8: e8 opens a three-byte sequence that ff cannot continue.
        redirect.headers.set ("Location", server.getRoot() + "/files/x.recipe?v=%e8%ff");
        server.addRoute ("POST", "/r/loud.recipe", redirect);

        // Without its fragment this is the route registered above, so a request sent in spite of
        // the bad escape would be counted.
        EXPECT_TRUE (download ("/r/loud.recipe#%ff.recipe").failed());
        EXPECT_EQ (server.countRequests(), 0);
        EXPECT_TRUE (download ("/r/loud.recipe").failed());
        // The one request is the POST for the link itself; following the redirect would make it
        // two.
        EXPECT_EQ (server.countRequests(), 1) << "the redirect is not followed";
        EXPECT_FALSE (target.exists());
    }
}
