/*
 * Tests how a recipe's cover is located, fetched from an address or a local path, reduced, stored
 * and shown. The fetcher tests call fetch directly and compare the returned image with the stored
 * file, the log lines and the requests the loopback server counted. The view tests go through
 * requestAsset and pump the message loop until a picture of the expected size appears. The order
 * of the setup matters: a recipe file must exist before its cover path is looked up, since a
 * missing recipe gives no path, and a route must be registered before the fetch that needs it.
 */
#include <gtest/gtest.h>

#include "recipes/CoverFetcher.h"
#include "recipes/NucleusFlavourVix.h"
#include "support/CoverImages.h"
#include "support/FakeAppListener.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using namespace testing_support;

    // The header says PNG whatever the bytes are, so tests can send JPEG data, an HTML page or a
    // cut file under it; the outcome then depends on the content alone.
    LoopbackHttpServer::Response imageReply (const juce::MemoryBlock& bytes, int status = 200)
    {
        LoopbackHttpServer::Response response;
        response.status = status;
        response.headers.set ("Content-Type", "image/png");
        response.body = bytes;
        return response;
    }

    // The result of decodeFile is not looked at: callers compare the image's bounds, and an image
    // left null has empty bounds, which match no size expected here.
    juce::Image decodeStored (const juce::File& file)
    {
        juce::Image image;
        CoverImageDecoder::decodeFile (file, {}, image);
        return image;
    }

    /** A content folder, recipe files in it and the application around them,
        with a loopback server as every server the covers come from. */
    struct CoverFixture : public ::testing::Test
    {
        // Uses EXPECT because gtest's ASSERT macros return from the function, which a constructor
        // does not allow. The listener is added after fetcher was built from the still empty
        // array, so the tests count on the fetcher seeing later additions to it.
        CoverFixture()
        {
            EXPECT_TRUE (content.createDirectory().wasOk() && recipes.createDirectory().wasOk());
            app.setStoreEntry ("allowed_folders", "content", content.getFullPathName());
            // The data folder is named but not created; a test that needs something in it makes it
            // first.
            app.dataFolder = folder.getChildFile ("data").getFullPathName();
            appListeners.add (&app);
        }

        // A name used twice rewrites the same file and so leads to the same cover path.
        juce::File makeRecipe (const juce::String& name)
        {
            const auto recipe = recipes.getChildFile (name + ".recipe");
            EXPECT_TRUE (recipe.replaceWithText ("header={}"));
            return recipe;
        }

        // The recipe must already be on disk, or coverFile stays empty. The asset may be empty
        // when a test only wants to know where the cover would lie.
        CoverRequest requestFor (const juce::File& recipe, const juce::String& asset)
        {
            CoverRequest request;
            request.asset = asset;
            request.coverFile = CoverFetcher::findCoverFile (content.getFullPathName(), recipe.getFullPathName());
            return request;
        }

        // Registers the route before it returns the address, so the call can be written straight
        // into the request that fetches it.
        juce::String serve (const juce::String& path, const juce::MemoryBlock& bytes)
        {
            server.addRoute ("GET", path, imageReply (bytes));
            return server.getRoot() + path;
        }

        // Members are built in this order: content and recipes derive from folder, and fetcher
        // takes appListeners, so both must come first. Destruction runs backwards, which ends the
        // fetcher while the server and the folder still exist.
        TemporaryFolder folder;
        juce::File content = folder.getChildFile ("content");
        juce::File recipes = folder.getChildFile ("recipes");
        FakeAppListener app;
        ListenerArray<AppListener> appListeners;
        LoopbackHttpServer server;
        bool serverAnswers = true;
        // The lambda reads serverAnswers at the moment of each call, so a test can switch the
        // service off and on between two fetches of the same object.
        CoverFetcher fetcher { appListeners, [this] { return serverAnswers; } };
    };

    //==============================================================================
    TEST (CoverFetcherPaths, NamesTheCoverAfterTheRecipeFile)
    {
        TemporaryFolder folder;
        // Only the last extension is dropped: "Loudness.v2.recipe" leads to the folder
        // "Loudness.v2", so the dot inside the name must survive.
        const auto recipe = folder.getChildFile ("Loudness.v2.recipe");
        ASSERT_TRUE (recipe.replaceWithText ("x"));
        // This folder is never created here: the cover's path is worked out without the content
        // folder being on disk, whereas the recipe has to exist.
        const auto content = folder.getChildFile ("content").getFullPathName();

        EXPECT_EQ (CoverFetcher::findCoverFile (content, recipe.getFullPathName()),
                   juce::File (content).getChildFile ("Loudness.v2").getChildFile ("asset.png"));

        // In order: a recipe that does not exist, a folder in its place, an empty content folder,
        // a relative one, and an empty recipe path. Each must give the default juce::File, which
        // callers can recognise as "nowhere to store".
        const juce::String noCover[][2] = {
            { content, folder.getChildFile ("gone.recipe").getFullPathName() },
            { content, folder.getFolder().getFullPathName() },
            { {}, recipe.getFullPathName() },
            { "content", recipe.getFullPathName() },
            { content, {} },
        };

        for (const auto& paths : noCover)
            EXPECT_EQ (CoverFetcher::findCoverFile (paths[0], paths[1]), juce::File()) << paths[0] << " | " << paths[1];
    }

    TEST (CoverFetcherReduce, ShrinksOnlyWhenBothSidesExceedAThousand)
    {
        // The shorter side comes down to 1000 and the other follows: 2400 x 1200 is scaled by
        // 1000/1200 to 2000 x 1000, and 9000 x 1500 by 1000/1500 to 6000 x 1000. The longer side
        // may therefore stay far above 1000.
        struct Case { int width, height, expectedWidth, expectedHeight; };
        const Case cases[] = {
            { 3000, 2000, 1500, 1000 },     // one step by exactly a half
            { 4000, 4000, 1000, 1000 },     // a half, then the rest
            { 2400, 1200, 2000, 1000 },     // one gentle step
            { 9000, 1500, 6000, 1000 },
            { 1001, 1001, 1000, 1000 },
            { 1000, 4000, 1000, 4000 },     // a side of 1000 is kept
            { 3000, 500, 3000, 500 },
            { 800, 600, 800, 600 },
        };

        for (const auto& c : cases)
        {
            const auto reduced = CoverFetcher::reduce (makeFilledImage (c.width, c.height, juce::Colours::blue));
            EXPECT_EQ (reduced.getWidth(), c.expectedWidth) << c.width << "x" << c.height;
            EXPECT_EQ (reduced.getHeight(), c.expectedHeight) << c.width << "x" << c.height;
        }
    }

    //==============================================================================
    TEST_F (CoverFixture, StoresADownloadedCoverReducedAsJpeg)
    {
        struct Case { int width, height, storedWidth, storedHeight; };
        // One cover with both sides above 1000, halved because its shorter side is 2000, and one
        // below the limit that must keep its size.
        const Case cases[] = { { 3000, 2000, 1500, 1000 }, { 640, 360, 640, 360 } };

        for (const auto& c : cases)
        {
            const auto name = juce::String (c.width) + "x" + juce::String (c.height);
            const auto recipe = makeRecipe (name);
            const auto address = serve ("/covers/" + name + ".png", encodePng (makeFilledImage (c.width, c.height, juce::Colours::green)));

            // The address is wrapped in blanks, and the cover must still arrive, so the fetch has
            // to trim the asset text before using it.
            const auto request = requestFor (recipe, "  " + address + " ");
            const auto image = fetcher.fetch (request, {});

            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, c.storedWidth, c.storedHeight)) << name;

            juce::MemoryBlock stored;
            ASSERT_TRUE (request.coverFile.loadFileAsData (stored)) << name;
            // Fatal, because the reads of the first two bytes below need a file that has them.
            ASSERT_GT (stored.getSize(), 3u);
            // FF D8 opens every JPEG stream. The casts are needed where char is signed, as 0xff
            // would otherwise compare as -1. Since the file is still called asset.png, a reader
            // has to go by the bytes and not by the extension.
            EXPECT_EQ ((juce::uint8) stored[0], 0xff) << "JPEG in spite of the name";
            EXPECT_EQ ((juce::uint8) stored[1], 0xd8);
            EXPECT_EQ (decodeStored (request.coverFile).getBounds(), image.getBounds()) << name;
            // Nothing but the cover may remain in its folder: a temporary file left over from the
            // download or the encoding would appear in this list.
            EXPECT_EQ (listTree (request.coverFile.getParentDirectory()), juce::StringArray { "asset.png" }) << name;
        }

        EXPECT_TRUE (app.getLogLines().isEmpty()) << app.getLogLines().joinIntoString ("\n");
    }

    TEST_F (CoverFixture, RefusedDownloadsStoreNothing)
    {
        const auto png = encodePng (makeFilledImage (400, 300, juce::Colours::red));

        // The length is the text's own, 22 characters without the closing zero, so no stray byte
        // is sent.
        auto notFound = imageReply (juce::MemoryBlock ("<html>not found</html>", 22), 404);
        notFound.headers.set ("Content-Type", "text/html");
        server.addRoute ("GET", "/404.png", notFound);

        // One byte over the transfer limit, filled with zeros, with a complete PNG copied to its
        // front. The picture itself is intact, so it is the size that has to get the reply
        // refused.
        juce::MemoryBlock large ((size_t) CoverFetcher::Limits().transfer.maxBytes + 1, true);
        std::memcpy (large.getData(), png.getData(), png.getSize());
        server.addRoute ("GET", "/large.png", imageReply (large));
        server.addRoute ("GET", "/truncated.png", imageReply (truncated (png, png.getSize() / 2)));
        server.addRoute ("GET", "/crc.png", imageReply (withBrokenPngChecksum (png)));
        // A small picture whose header claims 20000 x 20000 pixels. At four bytes a pixel,
        // decoding it would take 1.6 GB, so the declared size has to be judged before memory is
        // set aside for the pixels.
        server.addRoute ("GET", "/bomb.png", imageReply (withDeclaredPngSize (png, 20000, 20000)));
        server.addRoute ("GET", "/bomb.jpg", imageReply (withDeclaredJpegSize (encodeJpeg (makeFilledImage (400, 300, juce::Colours::red)), 20000, 20000)));
        server.addRoute ("GET", "/page.png", imageReply (juce::MemoryBlock ("<html>a page</html>", 19)));

        // logsFailure separates two stages: a 404 and an oversized body fail as downloads and are
        // logged, while bytes that arrive but do not make a picture are dropped without that line.
        struct Case { const char* path; bool logsFailure; };
        const Case cases[] = {
            { "/404.png", true }, { "/large.png", true }, { "/truncated.png", false }, { "/crc.png", false },
            { "/bomb.png", false }, { "/bomb.jpg", false }, { "/page.png", false },
        };

        for (const auto& c : cases)
        {
            // Without this, the failure logged by an earlier case would be found again in a case
            // that must not log one.
            app.clearCalls();
            // "/bomb.png" becomes "bomb-png" and "/bomb.jpg" becomes "bomb-jpg", so no two cases
            // share a recipe or a cover folder.
            const auto recipe = makeRecipe (juce::String (c.path).substring (1).replaceCharacter ('.', '-'));
            const auto request = requestFor (recipe, server.getRoot() + c.path);

            EXPECT_FALSE (fetcher.fetch (request, {}).isValid()) << c.path;
            EXPECT_EQ (app.getLogLines().contains ("download recipe asset failed !"), c.logsFailure) << c.path;
        }

        // A recipe's address with escapes that are no text: juce::URL would
        // assert on it, so it is never fetched.
        server.clearRequests();
        EXPECT_FALSE (fetcher.fetch (requestFor (makeRecipe ("escapes"), server.getRoot() + "/404.png?v=%e8%ff"), {}).isValid());
        // A fetch of this route would come back empty as well, so the request count, reset just
        // above, is what shows that the address was not asked for.
        EXPECT_EQ (server.countRequests(), 0);

        // Looked at once after all refusals, so a file or folder left by any of them is caught
        // here.
        EXPECT_TRUE (listTree (content).isEmpty()) << "not even a folder: " << listTree (content).joinIntoString (", ");
    }

    TEST_F (CoverFixture, DownloadsNothingOfflineOrWithoutTheService)
    {
        const auto address = serve ("/cover.png", encodePng (makeFilledImage (10, 10, juce::Colours::red)));
        const auto recipe = makeRecipe ("quiet");

        // The same address is tried three times, and the last try succeeds. That shows the first
        // two were stopped by the two switches and not by a faulty route or recipe.
        app.offline = true;
        EXPECT_FALSE (fetcher.fetch (requestFor (recipe, address), {}).isValid());

        app.offline = false;
        serverAnswers = false;
        EXPECT_FALSE (fetcher.fetch (requestFor (recipe, address), {}).isValid());

        EXPECT_TRUE (server.getRequestsFor ("/cover.png").empty());

        serverAnswers = true;
        EXPECT_TRUE (fetcher.fetch (requestFor (recipe, address), {}).isValid());
        EXPECT_EQ (server.getRequestsFor ("/cover.png").size(), 1u);
    }

    TEST_F (CoverFixture, KeepsAStoredCoverAndReplacesABrokenOne)
    {
        const auto recipe = makeRecipe ("kept");
        const auto address = serve ("/kept.png", encodePng (makeFilledImage (30, 20, juce::Colours::red)));
        const auto request = requestFor (recipe, address);

        ASSERT_TRUE (fetcher.fetch (request, {}).isValid());
        ASSERT_TRUE (fetcher.fetch (request, {}).isValid());
        EXPECT_EQ (server.getRequestsFor ("/kept.png").size(), 1u) << "downloaded once, then read back";

        // A cover that no longer decodes is no reason to show nothing for good.
        ASSERT_TRUE (request.coverFile.replaceWithText ("not a picture"));
        // The stored text does not decode, so fetch has to go back to the address. The second
        // request and the readable file below show that the broken cover was replaced and not
        // merely passed over.
        EXPECT_EQ (fetcher.fetch (request, {}).getBounds(), juce::Rectangle<int> (0, 0, 30, 20));
        EXPECT_EQ (server.getRequestsFor ("/kept.png").size(), 2u);
        EXPECT_EQ (decodeStored (request.coverFile).getBounds(), juce::Rectangle<int> (0, 0, 30, 20));
    }

    TEST_F (CoverFixture, CopiesOnlyRegularLocalImages)
    {
        // A downloaded picture of this size would be reduced to 1500 x 1000 and turned into JPEG,
        // so the unchanged size and the identical bytes below can only come from a plain copy.
        const auto png = encodePng (makeFilledImage (3000, 2000, juce::Colours::yellow));
        const auto source = folder.getChildFile ("local.png");
        ASSERT_TRUE (source.replaceWithData (png.getData(), png.getSize()));

        const auto copied = requestFor (makeRecipe ("local"), source.getFullPathName());
        EXPECT_EQ (fetcher.fetch (copied, {}).getBounds(), juce::Rectangle<int> (0, 0, 3000, 2000)) << "a local copy is kept as it is";
        juce::MemoryBlock stored;
        ASSERT_TRUE (copied.coverFile.loadFileAsData (stored));
        EXPECT_EQ (stored, png);

        // Opening a FIFO for reading blocks until somebody writes to it. The source must be
        // recognised as no regular file before it is opened, or this test would hang instead of
        // failing.
        const auto fifo = folder.getChildFile ("fifo.png");
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        const auto broken = folder.getChildFile ("broken.png");
        // The cut file still begins like a proper PNG, so a look at its first bytes is not enough:
        // it has to be decoded before it is kept.
        const auto cut = truncated (png, png.getSize() / 3);
        ASSERT_TRUE (broken.replaceWithData (cut.getData(), cut.getSize()));

        // "/dev/zero" never ends, the folder is no file, and the relative path has no folder it
        // could be resolved against.
        const juce::String refused[] = { fifo.getFullPathName(), "/dev/zero", folder.getFolder().getFullPathName(),
                                         broken.getFullPathName(), "relative/local.png" };

        for (const auto& path : refused)
        {
            // All refused paths share one recipe and so one cover path. A file stored by mistake
            // for one of them would make the check below fail.
            const auto request = requestFor (makeRecipe ("refused"), path);
            EXPECT_FALSE (fetcher.fetch (request, {}).isValid()) << path;
            EXPECT_FALSE (request.coverFile.exists()) << path;
        }
    }

    TEST_F (CoverFixture, ACoverIsNeverStoredInTheProgramsOwnData)
    {
        const auto data = folder.getChildFile ("data");
        const auto ownRecipes = data.getChildFile ("recipes");
        const auto elsewhere = folder.getChildFile ("elsewhere");
        ASSERT_TRUE (ownRecipes.createDirectory().wasOk() && elsewhere.createDirectory().wasOk());
        ASSERT_TRUE (ownRecipes.getChildFile ("signed.recipe").replaceWithText ("signed"));
        ASSERT_TRUE (data.getChildFile ("spices.json").replaceWithText ("{}"));
        const auto address = serve ("/cover.png", encodePng (makeFilledImage (10, 10, juce::Colours::red)));
        const auto contentInData = data.getChildFile ("content");

        // A link planted at a recipe's cover folder, or a content setting a
        // recipe pointed at the recipes.
        const struct { const char* recipe; juce::File contentFolder; juce::File linkTo; bool stored; } cases[] {
            { "into-recipes", contentInData, ownRecipes, false },
            { "into-data", contentInData, data, false },
            { "setting-at-recipes", ownRecipes, {}, false },
            { "elsewhere", contentInData, elsewhere, true },
            { "plain", contentInData, {}, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.recipe);
            ASSERT_TRUE (c.contentFolder.createDirectory().wasOk());

            if (c.linkTo != juce::File())
            {
                // The link bears the recipe's name, so it sits exactly where the cover's own
                // folder would be made. It must be there before the fetch.
                ASSERT_EQ (::symlink (c.linkTo.getFullPathName().toRawUTF8(),
                                      c.contentFolder.getChildFile (c.recipe).getFullPathName().toRawUTF8()), 0);
            }

            CoverRequest request;
            request.asset = address;
            request.coverFile = CoverFetcher::findCoverFile (c.contentFolder.getFullPathName(), makeRecipe (c.recipe).getFullPathName());
            // Taken after the link and the content folder were made, so that a difference
            // afterwards can only come from the fetch.
            const auto before = listTree (data);
            app.clearCalls();

            EXPECT_TRUE (fetcher.fetch (request, {}).isValid()) << "shown, whether or not it could be stored";
            EXPECT_EQ (request.coverFile.existsAsFile(), c.stored);

            if (! c.stored)
            {
                EXPECT_EQ (listTree (data), before);
                // Exactly one line: the refusal is reported, and reported once.
                EXPECT_TRUE (app.getLogLines().size() == 1 && app.getLogLines()[0].startsWith ("recipe asset refused "))
                    << app.getLogLines().joinIntoString ("\n");
            }
        }
    }

    TEST_F (CoverFixture, WithoutTheApplicationsDataFolderNoCoverIsStored)
    {
        // The environment names a data folder too (the temporary home's): a
        // cover is stored only where the application's own data is known.
        TemporaryHome home;
        // The fixture's constructor has already set this folder, and it is emptied before the
        // fetch. An empty name must be taken as unknown, not filled in from the environment.
        app.dataFolder = {};
        const auto request = requestFor (makeRecipe ("unknown-data"), serve ("/cover.png", encodePng (makeFilledImage (10, 10, juce::Colours::red))));

        EXPECT_TRUE (fetcher.fetch (request, {}).isValid()) << "shown, whether or not it could be stored";
        EXPECT_FALSE (request.coverFile.exists());
        EXPECT_TRUE (app.getLogLines().size() == 1 && app.getLogLines()[0].startsWith ("recipe asset refused "))
            << app.getLogLines().joinIntoString ("\n");
    }

    //==============================================================================
    /** The view with the real downloader thread, fed as the main view feeds it. */
    struct CoverViewFixture : public CoverFixture
    {
        // The member service has set the environment variable before this body runs, and the route
        // is added first, so the view is created with the loopback server already in place as its
        // service.
        CoverViewFixture()
        {
            server.addText ("*", "/time/", "1760000000");
            view = std::make_unique<NucleusFlavourVix>();
            view->appListeners.add (&app);
        }

        void select (const juce::File& recipe, const juce::String& asset)
        {
            // The path must be set before the request: the view takes the current recipe from its
            // listener, while the call hands over nothing but the asset.
            app.currentRecipePath = recipe.getFullPathName();
            view->requestAsset (asset);
        }

        // The size is what identifies a picture here, so covers that must be told apart need
        // different sizes. One copy of the image is taken for each look, so that all three
        // conditions judge the same picture.
        bool waitForImageOfSize (int width, int height, int timeoutMs = 20000)
        {
            return runMessageLoopUntil ([&]
            {
                const auto image = view->getCurrentImage();
                return image.isValid() && image.getWidth() == width && image.getHeight() == height;
            }, timeoutMs);
        }

        // Declared before view, so it is set when the view is created and still set while the view
        // is destroyed. The server belongs to the base class and outlives both.
        ScopedEnvironment service { "KORVANTIX_SERVICE_SERVER", server.getRoot() };
        std::unique_ptr<NucleusFlavourVix> view;
    };

    TEST_F (CoverViewFixture, ShowsTheSelectedRecipesCoverAndClearsItWithoutOne)
    {
        const auto recipe = makeRecipe ("shown");
        select (recipe, serve ("/shown.png", encodePng (makeFilledImage (48, 32, juce::Colours::red))));
        ASSERT_TRUE (waitForImageOfSize (48, 32));

        select (makeRecipe ("without"), {});
        // No message loop runs between the request and this line, so the old picture must be gone
        // by the time requestAsset returns.
        EXPECT_FALSE (view->getCurrentImage().isValid()) << "cleared at once";

        // Back to the first recipe: its stored cover, without another download.
        select (recipe, server.getRoot() + "/shown.png");
        // The picture had been cleared, so seeing this size again means it was loaded anew, and
        // the single request below means it came from the stored file.
        ASSERT_TRUE (waitForImageOfSize (48, 32));
        EXPECT_EQ (server.getRequestsFor ("/shown.png").size(), 1u);

        // Set directly instead of through select, because select needs a recipe file. The address
        // is a good one, so it is the missing recipe that must keep the picture away.
        app.currentRecipePath = {};
        view->requestAsset (server.getRoot() + "/shown.png");
        EXPECT_FALSE (view->getCurrentImage().isValid()) << "no recipe, no cover";
    }

    // Recipe A's server answers only once B's cover is on screen. A's late
    // picture must neither be shown for B nor be stored as B's cover.
    TEST_F (CoverViewFixture, AQuickSwitchNeverGivesBTheCoverOfA)
    {
        // Shared with the handler: the server may call it after this body ends.
        struct Hold
        {
            // The flag is set under the lock, which is given up before the wake-up so that the
            // woken handler can take it at once. As the flag stays set, a release that comes
            // before the wait is not lost, and a second call, as ReleaseOnExit makes, changes
            // nothing.
            void release()
            {
                { std::lock_guard<std::mutex> guard (lock); released = true; }
                wake.notify_all();
            }

            std::mutex lock;
            std::condition_variable wake;
            bool released = false;
        };

        const auto hold = std::make_shared<Hold>();
        const auto coverA = encodePng (makeFilledImage (30, 20, juce::Colours::red));
        server.addHandler ("GET", "/a.png", [hold, coverA] (const LoopbackHttpServer::Request&)
        {
            std::unique_lock<std::mutex> guard (hold->lock);
            // The 30 seconds are longer than the 20 that waitForImageOfSize allows by default. If
            // B had to queue behind A, B's wait would run out first and the test would fail. The
            // limit also ends the handler when nobody releases it.
            hold->wake.wait_for (guard, std::chrono::seconds (30), [&] { return hold->released; });
            return imageReply (coverA);
        });

        struct ReleaseOnExit
        {
            // Frees the handler when a failed ASSERT leaves the body early, so that taking down
            // the view and the server need not sit out the full wait.
            ~ReleaseOnExit()    { hold->release(); }
            std::shared_ptr<Hold> hold;
        } releaseOnExit { hold };

        const auto recipeA = makeRecipe ("a"), recipeB = makeRecipe ("b");
        const auto addressB = serve ("/b.png", encodePng (makeFilledImage (40, 10, juce::Colours::blue)));

        select (recipeA, server.getRoot() + "/a.png");
        // Makes sure that A's request has reached the server, so B is selected while A's download
        // is truly under way and not merely queued.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! server.getRequestsFor ("/a.png").empty(); }, 20000));

        select (recipeB, addressB);
        EXPECT_TRUE (waitForImageOfSize (40, 10)) << "B's cover is not held up by A's download";

        hold->release();

        // Once the view is gone, its downloader has finished with A too.
        view.reset();

        const auto storedB = requestFor (recipeB, {}).coverFile;
        const auto storedA = requestFor (recipeA, {}).coverFile;
        EXPECT_EQ (decodeStored (storedB).getBounds(), juce::Rectangle<int> (0, 0, 40, 10));
        // A's cover may have been dropped or stored after the switch, and both are fine. If it
        // exists, it must be A's own 30 x 20 picture and not B's 40 x 10.
        EXPECT_TRUE (! storedA.exists() || decodeStored (storedA).getBounds() == juce::Rectangle<int> (0, 0, 30, 20));
    }
}
