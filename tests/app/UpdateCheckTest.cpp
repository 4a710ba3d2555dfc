/*
 * Follows an update from the web site's text reply to the installer placed on disk. The reply is
 * parsed into an UpdateRecord, normally by StartupWorker on its own thread, and checkForUpdate
 * acts on the record once it is marked done: it compares revisions, asks the user, lets them
 * choose a path, downloads, compares the checksum, reveals the file and asks to quit. Those
 * outside effects go through the Services value, so the flow tests put in recorders and a loopback
 * HTTP server and compare what was logged and called. The desktop folder lookup, which supplies
 * the chooser's starting place, is tested here too.
 */
#include <gtest/gtest.h>

#include "app/StartupWorker.h"
#include "app/UpdateCheck.h"
#include "platform/DesktopFolder.h"
#include "support/FakePrompts.h"
#include "support/JucePrinters.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingOpener.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <sys/stat.h>

using testing_support::FakeAlertPrompt;
using testing_support::LoopbackHttpServer;
using testing_support::RecordingOpener;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryFolder;

namespace
{
    // Has the right form, 32 digits in mixed case, but belongs to no installer. It serves tests
    // that do not get as far as comparing a download.
    const juce::String goodDigest ("0123456789abcdef0123456789ABCDEF");

    // Sets done last, after the fields it vouches for. checkForUpdate takes a record without it as
    // no answer and logs the current revision alone.
    void fillRecord (UpdateRecord& record, int revision, const juce::String& checksum, const juce::String& url)
    {
        record.revision = revision;
        record.checksum = checksum;
        record.downloadUrl = url;
        record.done = true;
    }

    // lstat looks at a link itself, not at its target. If the call fails the zeroed struct gives
    // mode 0, so a caller must first know that the file exists.
    mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    }

    // Lists files and folders of one level, so a temporary file left beside the target shows up.
    // Sorting makes the result independent of the directory's own order.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    // Fills the block with a fixed pattern, so its MD5 is the same in every run. Bytes 0, 1 and 2
    // are 3, 10 and 17; byte 37 would be 262 and wraps to 6.
    juce::MemoryBlock makeInstaller (size_t size)
    {
        juce::MemoryBlock bytes (size);

        for (size_t i = 0; i < size; ++i)
            static_cast<char*> (bytes.getData())[i] = (char) (i * 7 + 3);

        return bytes;
    }

    /** One check against the loopback server, with every service recorded. */
    class UpdateFlowTest : public testing::Test
    {
    protected:
        UpdateFlowTest()
        {
            installer = makeInstaller (200000);
            installerDigest = juce::MD5 (installer).toHexString();
        }

        // The path has to match the one that offer puts into the record, or the download asks for
        // an address without a route.
        void serveInstaller (LoopbackHttpServer::Response response)
        {
            server.addRoute ("GET", "/files/KorvantixApp-318.tar.gz", response);
        }

        LoopbackHttpServer::Response installerResponse() const
        {
            LoopbackHttpServer::Response response;
            response.body = installer;
            return response;
        }

        // The default of 318 is one above the revision 317 that the check logs as current, which
        // is enough to count as newer.
        void offer (const juce::String& checksum, int revision = 318)
        {
            fillRecord (record, revision, checksum, server.getRoot() + "/files/KorvantixApp-318.tar.gz");
        }

        void check()
        {
            UpdateCheck::checkForUpdate (record, services);
        }

        /** A fresh case: nothing recorded, and an old installer at the chosen path or nothing there. */
        void startOver (bool oldFileThere)
        {
            log.clear();
            alerts.clearCalls();
            alerts.answers = { true };
            target.deleteFile();

            if (oldFileThere)
            {
                // A fatal assertion leaves this helper but not the test that called it, so callers
                // wrap the call in ASSERT_NO_FATAL_FAILURE.
                ASSERT_TRUE (target.replaceWithText ("the old installer"));
            }
        }

        void expectChosenPathAsItWas (bool oldFileThere) const
        {
            if (oldFileThere)
            {
                EXPECT_EQ (target.loadFileAsString(), "the old installer");
            }
            else
            {
                EXPECT_FALSE (target.exists());
            }
        }

        LoopbackHttpServer server;
        TemporaryFolder folder;
        const juce::File desktop = folder.getChildFile ("Desktop");
        // Lies in a folder other than desktop, so a test can tell the path the chooser was offered
        // from the path it returned.
        const juce::File target = folder.getChildFile ("chosen/KorvantixApp-318.tar.gz");
        juce::MemoryBlock installer;
        juce::String installerDigest;
        UpdateRecord record;

        FakeAlertPrompt alerts;
        RecordingOpener opener;
        juce::StringArray log, chooserCalls;
        bool jobRunning = false, quitAsked = false;
        // Runs the download on the calling thread, with no cancel check and no progress callback,
        // so check returns after it has ended. A test can assign another function, because the
        // service below looks this member up at the time of the call.
        std::function<void (UpdateCheck::Download&)> runDownload = [] (UpdateCheck::Download& download)
        {
            download.run ({}, {});
        };

        // The values are matched by position, so their order must follow the members of Services;
        // the last one is offline. The lambdas capture this and use members declared above.
        UpdateCheck::Services services
        {
            alerts, opener,
            [this] (const juce::String& title, const juce::File& start, const juce::String& pattern)
            {
                // Joins the three arguments into one string, so a single comparison covers title,
                // starting file and pattern.
                chooserCalls.add (title + "|" + start.getFullPathName() + "|" + pattern);
                return target;
            },
            [this] (UpdateCheck::Download& download) { runDownload (download); },
            [this] { return jobRunning; },
            [this] { quitAsked = true; },
            [this] (const juce::String& line) { log.add (line); },
            [this] { return desktop; },
            false
        };

        void SetUp() override
        {
            // The chosen folder must exist before a test writes an old installer into it. The
            // assertion sits here because gtest's fatal assertions cannot be used in a
            // constructor.
            ASSERT_TRUE (target.getParentDirectory().createDirectory());
            alerts.answers = { true };
        }
    };
}

//==============================================================================
TEST (UpdateReply, LinesCountByPositionAndCarriageReturnsDoNoHarm)
{
    struct Case { const char* reply; int revision; const char* checksum; const char* url; };

    // Line one is the revision, three the checksum and four the address; line two reaches none of
    // the checked fields but must be there, even if empty. With fewer than four lines nothing is
    // taken, so "318\n7\nabc" gives revision 0. A revision of zero or below is kept, as -3 is, but
    // its checksum and address are dropped.
    const Case cases[] =
    {
        { "318\n7\nABCDEF\nhttps://s.test/a.tar.gz\n",            318, "ABCDEF", "https://s.test/a.tar.gz" },
        { "318\r\n7\r\n  abc  \r\nhttps://s.test/a\r\nignored\n", 318, "abc",    "https://s.test/a" },
        { "318\n\nabc\nhttps://s.test/a",                         318, "abc",    "https://s.test/a" },
        { "318\n7\nabc",                                          0,   "",       "" },     // three lines
        { "0\n7\nabc\nhttps://s.test/a",                          0,   "",       "" },
        { "-3\n7\nabc\nhttps://s.test/a",                         -3,  "",       "" },
        { "<html>not found</html>",                               0,   "",       "" },
        { "",                                                     0,   "",       "" },
    };

    for (const auto& c : cases)
    {
        UpdateRecord record;
        UpdateCheck::readUpdateReply (c.reply, record);

        // Even an unusable reply marks the record done, so it counts as an answer with nothing to
        // offer.
        EXPECT_TRUE (record.done.load()) << c.reply;
        EXPECT_EQ (record.revision.load(), c.revision) << c.reply;
        EXPECT_EQ (record.checksum, c.checksum) << c.reply;
        EXPECT_EQ (record.downloadUrl, c.url) << c.reply;
    }
}

TEST (UpdateReply, TheWorkerFetchesTheRecordFromTheWebSiteOnlyWhenTheServerAnswered)
{
    LoopbackHttpServer server;
    // Points the worker at the loopback server, so it must be in place before the thread starts.
    ScopedEnvironment site ("KORVANTIX_WEB_SITE", server.getRoot());
    server.addText ("GET", "/download/KorvantixApp-beta.linux", "318\n1\n" + goodDigest + "\n" + server.getRoot() + "/i.tar.gz\n");

    // The order matters for the request count at the end of the loop: both rounds share one
    // server, which must have seen 0 requests after the first and 1 after the second.
    for (const bool answered : { false, true })
    {
        // Starts as the opposite of the expected result, so the check passes only if the worker
        // really wrote it.
        std::atomic<bool> online { ! answered };
        UpdateRecord record;
        StartupWorker worker (online, record, [answered] { return answered; });
        worker.startThread();
        ASSERT_TRUE (worker.waitForThreadToExit (20000));

        EXPECT_EQ (online.load(), answered);
        EXPECT_TRUE (record.done.load()) << "done in either case";
        EXPECT_EQ (record.revision.load(), answered ? 318 : 0);
        EXPECT_EQ (record.checksum, answered ? goodDigest : juce::String());
        EXPECT_EQ (record.downloadUrl, answered ? server.getRoot() + "/i.tar.gz" : juce::String());
        EXPECT_EQ (server.countRequests(), answered ? 1 : 0);
    }

    ASSERT_EQ (server.getRequests().size(), 1u);
    EXPECT_EQ (server.getRequests()[0].method, "GET");
    EXPECT_EQ (server.getRequests()[0].query, "check");
}

TEST (UpdateReply, DeletingTheWorkerEndsItsRequestAtOnce)
{
    // The update record trickles in at 200 bytes a second, fast enough for
    // curl's stall check, for an hour: the program's end must not wait for it
    // (a worker that did would hang here until ctest's time-out).
    LoopbackHttpServer server;
    ScopedEnvironment site ("KORVANTIX_WEB_SITE", server.getRoot());
    // This worker is built without the probe function used in the test above, so it asks the
    // service server for the time. That answer must come before it goes on to the update record.
    ScopedEnvironment service ("KORVANTIX_SERVICE_SERVER", server.getRoot());
    server.addText ("POST", "/time/", "1700000000");

    // 720000 bytes in portions of 200, one every 1000 ms, make 3600 portions and so an hour.
    server.addTrickle ("GET", "/download/KorvantixApp-beta.linux", 720000, 200, 1000);

    std::atomic<bool> online { false };
    UpdateRecord record;
    auto worker = std::make_unique<StartupWorker> (online, record);
    worker->startThread();

    // Waits until the request has reached the server. Deleting the worker earlier could end it
    // before there was a request to break off.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return server.getRequestsFor ("/download/KorvantixApp-beta.linux").size() == 1; }, 20000));
    EXPECT_TRUE (online.load());

    worker.reset();
    // The part of the reply that had arrived is not read as a record.
    EXPECT_EQ (record.revision.load(), 0);
}

TEST (UpdateReply, OnlyAnHttpAddressWithA32DigitChecksumIsOffered)
{
    struct Case { const char* checksum; const char* url; bool offered; };

    const Case cases[] =
    {
        { "0123456789abcdef0123456789abcdef", "https://s.test/KorvantixApp.tar.gz", true },
        { "0123456789ABCDEF0123456789ABCDEF", "HTTP://s.test:8080/a",              true },
        { "0123456789abcdef0123456789abcde",  "https://s.test/a",                  false },  // 31 digits
        { "0123456789abcdef0123456789abcdeg", "https://s.test/a",                  false },
        { "",                                 "https://s.test/a",                  false },
        { "0123456789abcdef0123456789abcdef", "file:///etc/passwd",                false },
        { "0123456789abcdef0123456789abcdef", "ftp://s.test/a",                    false },
        { "0123456789abcdef0123456789abcdef", "javascript:alert(1)",               false },
        { "0123456789abcdef0123456789abcdef", "https:///a",                        false },
        { "0123456789abcdef0123456789abcdef", "/download/a.tar.gz",                false },
        { "0123456789abcdef0123456789abcdef", "",                                  false },
    };

    for (const auto& c : cases)
    {
        UpdateRecord record;
        fillRecord (record, 318, c.checksum, c.url);
        // findOfferProblem returns the reason for a refusal, so an empty text means the update can
        // be offered.
        EXPECT_EQ (UpdateCheck::findOfferProblem (record).isEmpty(), c.offered) << c.checksum << " " << c.url;
    }
}

TEST (UpdateReply, TheSuggestedNameIsThePlainLastSegment)
{
    EXPECT_EQ (UpdateCheck::getSuggestedFileName ("https://s.test/dl/KorvantixApp-318.tar.gz?x=1"), "KorvantixApp-318.tar.gz");
    EXPECT_EQ (UpdateCheck::getSuggestedFileName ("https://s.test/dl/installer"), "installer");
    // An address ending in a slash has no last segment, so the fixed name steps in. It also
    // replaces names that begin with a dot or a tilde, which would be a hidden file or look like a
    // home folder.
    EXPECT_EQ (UpdateCheck::getSuggestedFileName ("https://s.test/dl/"), "korvantix-update");
    EXPECT_EQ (UpdateCheck::getSuggestedFileName ("https://s.test/dl/.bashrc"), "korvantix-update");
    EXPECT_EQ (UpdateCheck::getSuggestedFileName ("https://s.test/dl/~root"), "korvantix-update");
}

TEST (UpdateReply, ProgressTextsAndShares)
{
    EXPECT_DOUBLE_EQ (UpdateCheck::Download::getFraction (50, 200), 0.25);
    // 300 of 200 would be 1.5 and is held at 1.0. An unknown total, given as -1, yields -1.0
    // instead of a share, and the text below then leaves out its "of" part.
    EXPECT_DOUBLE_EQ (UpdateCheck::Download::getFraction (300, 200), 1.0);
    EXPECT_DOUBLE_EQ (UpdateCheck::Download::getFraction (300, -1), -1.0);
    EXPECT_EQ (UpdateCheck::Download::describe (512 * 1024, 3 * 1024 * 1024), "Downloading the update: 512 KB of 3.0 MB");
    EXPECT_EQ (UpdateCheck::Download::describe (2048, -1), "Downloading the update: 2 KB");
}

TEST (DesktopFolder, TheUserDirsEntryOrNothing)
{
    struct Case { const char* text; const char* expected; };

    // $HOME is replaced by the folder passed in, here /home/u, and a later entry overrides an
    // earlier one. Commented and relative entries give nothing. $HOMEWORK must not be read as
    // $HOME followed by WORK.
    const Case cases[] =
    {
        { "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/home/u/Schreibtisch" },
        { "XDG_DESKTOP_DIR=\"/data/desk\"\nXDG_MUSIC_DIR=\"$HOME/Music\"",               "/data/desk" },
        { "XDG_DESKTOP_DIR=\"$HOME\"",                                                 "/home/u" },
        { "XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"",                  "/home/u/b" },
        { "# XDG_DESKTOP_DIR=\"/commented\"",                                          "" },
        { "XDG_DESKTOP_DIR=\"relative/desk\"",                                         "" },
        { "XDG_DESKTOP_DIR=\"$HOMEWORK/desk\"",                                        "" },
        { "",                                                                           "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DesktopFolder::readUserDirsEntry (c.text, "XDG_DESKTOP_DIR", "/home/u"), c.expected) << c.text;

    TemporaryFolder config;
    // Makes find read the file written below and not the settings of the user who runs the tests.
    ScopedEnvironment configHome ("XDG_CONFIG_HOME", config.getFolder().getFullPathName());
    // The space in the name checks that the quoted value is read whole. The folder is not created
    // until the first lookup has been made.
    const auto desk = config.getChildFile ("my desk");
    ASSERT_TRUE (config.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_DESKTOP_DIR=\"" + desk.getFullPathName() + "\"\n"));

    EXPECT_EQ (DesktopFolder::find(), juce::File::getSpecialLocation (juce::File::userHomeDirectory))
        << "a desktop folder that does not exist gives home";

    ASSERT_TRUE (desk.createDirectory());
    EXPECT_EQ (DesktopFolder::find(), desk);
}

//==============================================================================
TEST_F (UpdateFlowTest, AnAcceptedUpdateReplacesTheChosenFileRevealsItAndQuits)
{
    ASSERT_TRUE (target.replaceWithText ("the old installer"));
    // The old file starts out executable, so the mode check further down shows that these bits do
    // not pass to its replacement.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0755), 0);
    serveInstaller (installerResponse());
    // JUCE writes the digest in lower case, so offering it in upper case requires a comparison
    // that ignores case.
    offer (installerDigest.toUpperCase());

    check();

    EXPECT_EQ (alerts.getMessagesOf ("askOkCancel"),
               juce::StringArray ("A newer version is available. Do you want to download it now?\nnew version r318"));
    // The suggested file sits on the desktop under the name from the address, and the pattern
    // keeps just the last extension: .tar.gz gives *.gz.
    EXPECT_EQ (chooserCalls, juce::StringArray ("korvantix.app|" + desktop.getChildFile ("KorvantixApp-318.tar.gz").getFullPathName()
                                                + "|*.gz"));

    juce::MemoryBlock placed;
    ASSERT_TRUE (target.loadFileAsData (placed));
    EXPECT_TRUE (placed == installer);
    EXPECT_EQ (modeOf (target) & 0111, 0u) << "the installer is never made executable";
    // The installer alone may remain in the folder; a leftover partial file would add a second
    // name.
    EXPECT_EQ (namesIn (target.getParentDirectory()), juce::StringArray ("KorvantixApp-318.tar.gz"));

    const juce::StringArray expectedLog { juce::String ("current revision 317"), juce::String ("found online revision 318"),
                                          "Download generic: " + target.getFullPathName(), juce::String ("Download finished") };
    EXPECT_EQ (log, expectedLog);
    EXPECT_EQ (alerts.getMessagesOf ("showMessage"),
               juce::StringArray ("Download is finsished\nOpen the downloaded file to install the update\n\n" + target.getFullPathName()));
    EXPECT_EQ (opener.opened, juce::StringArray ("reveal " + target.getFullPathName()));
    EXPECT_TRUE (quitAsked);
}

TEST_F (UpdateFlowTest, ARunningRecipeKeepsTheProgramOpenAfterTheDownload)
{
    serveInstaller (installerResponse());
    offer (installerDigest);
    jobRunning = true;

    check();

    EXPECT_TRUE (target.existsAsFile());
    // The file is still revealed as usual; a running job holds back the quit and nothing else.
    EXPECT_EQ (opener.opened.size(), 1);
    EXPECT_FALSE (quitAsked);
    EXPECT_TRUE (log.contains ("not quitting for the update: a recipe is running"));
}

TEST_F (UpdateFlowTest, RefusedOffersAskNothingAndFetchNothing)
{
    struct Case { int revision; juce::String checksum, url; bool offline; juce::StringArray logged; };

    const auto address = server.getRoot() + "/files/KorvantixApp-318.tar.gz";
    // The log shows how far a check gets. Offline it stops before naming the online revision, even
    // for 400. Revisions 317 and 0 stop at the comparison without a reason, while a newer revision
    // with a bad checksum or address also logs why it was refused.
    const Case cases[] =
    {
        { 317, goodDigest, address, false, { "current revision 317", "found online revision 317" } },
        { 0,   "",         "",      false, { "current revision 317", "found online revision 0" } },
        { 400, goodDigest, address, true,  { "current revision 317" } },
        { 318, "abc",      address, false, { "current revision 317", "found online revision 318",
                                             "update not offered: the update's checksum is not 32 hexadecimal digits" } },
        { 318, goodDigest, "file:///etc/passwd", false,
          { "current revision 317", "found online revision 318",
            "update not offered: the update's address is not an http or https address: file:///etc/passwd" } },
    };

    for (const auto& c : cases)
    {
        log.clear();
        fillRecord (record, c.revision, c.checksum, c.url);
        services.offline = c.offline;

        check();

        EXPECT_EQ (log, c.logged) << c.revision << " " << c.url;
    }

    // A fresh record has done unset. With offline switched back to false, that alone must stop the
    // check at the first log line.
    UpdateRecord notDone;
    log.clear();
    services.offline = false;
    UpdateCheck::checkForUpdate (notDone, services);
    EXPECT_EQ (log, juce::StringArray ("current revision 317"));

    // The loop does not clear these recorders, so the zeros cover all the cases above and the
    // unfinished record.
    EXPECT_EQ (alerts.countCallsOf ("askOkCancel"), 0);
    EXPECT_TRUE (chooserCalls.isEmpty());
    EXPECT_EQ (server.countRequests(), 0);
}

TEST_F (UpdateFlowTest, DecliningOrCancellingTheChooserDownloadsNothing)
{
    serveInstaller (installerResponse());
    offer (installerDigest);
    alerts.answers = { false };

    check();
    EXPECT_TRUE (chooserCalls.isEmpty());

    alerts.answers = { true };
    // An empty juce::File is how the chooser reports that the user cancelled.
    services.chooseSaveTarget = [] (const juce::String&, const juce::File&, const juce::String&) { return juce::File(); };
    check();

    // Counts over both rounds, the declined question and the cancelled chooser.
    EXPECT_EQ (server.countRequests(), 0);
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (quitAsked);
}

TEST_F (UpdateFlowTest, FailedDownloadsLeaveTheChosenPathAsItWasAndTellTheUser)
{
    struct Case { const char* name; std::function<void (LoopbackHttpServer::Response&)> spoil; bool wasThere; };

    // Each spoil function damages a good response in one way. Flipping the lowest bit of byte 100
    // turns 191 into 190 and keeps the length, so the checksum alone can tell. The truncated row
    // declares 201000 bytes but sends 200000.
    const Case cases[] =
    {
        { "mismatch",  [] (LoopbackHttpServer::Response& r) { static_cast<char*> (r.body.getData())[100] ^= 1; }, true },
        { "mismatch",  [] (LoopbackHttpServer::Response& r) { static_cast<char*> (r.body.getData())[100] ^= 1; }, false },
        { "404",       [] (LoopbackHttpServer::Response& r) { r.status = 404; r.body = juce::MemoryBlock ("gone", 4); }, true },
        { "truncated", [] (LoopbackHttpServer::Response& r) { r.declaredLength = (juce::int64) r.body.getSize() + 1000; }, true },
        { "empty",     [] (LoopbackHttpServer::Response& r) { r.body.reset(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (startOver (c.wasThere));

        auto response = installerResponse();
        c.spoil (response);
        serveInstaller (response);
        // The record keeps the digest of the undamaged installer, whatever spoil did to the body.
        offer (installerDigest);

        check();

        expectChosenPathAsItWas (c.wasThere);
        // The one name allowed is that of the old installer, where there was one.
        EXPECT_EQ (namesIn (target.getParentDirectory()).size(), c.wasThere ? 1 : 0) << "nothing is left beside it";
        EXPECT_EQ (alerts.countCallsOf ("showMessage"), 1);
        EXPECT_TRUE (alerts.getMessagesOf ("showMessage")[0].endsWith (target.getFullPathName() + " was left as it was."));
        EXPECT_TRUE (opener.opened.isEmpty());
        EXPECT_FALSE (quitAsked);

        // A complete body with the wrong digest logs both digests, the received one first. The
        // other failures, the empty body among them, log the address alone.
        const auto expectedLine = juce::String (c.name) == "mismatch"
                                    ? "Download failed! checksum did not match.\nfrom file:" + juce::MD5 (response.body).toHexString()
                                          + "\nfrom php:" + installerDigest
                                    : "Download failed: " + record.downloadUrl;
        EXPECT_TRUE (log.contains (expectedLine)) << log.joinIntoString ("|");
    }
}

TEST_F (UpdateFlowTest, CancelDuringATrickleLeavesNothingBehind)
{
    struct Case { bool wasThere; };

    for (const auto c : { Case { true }, Case { false } })
    {
        ASSERT_NO_FATAL_FAILURE (startOver (c.wasThere));

        // The reader hands on 64 KB at a time: the first progress comes after
        // about a second, the whole body would take half a minute.
        LoopbackHttpServer::Response response;
        // This body does not match the offered digest, which plays no part here because the cancel
        // comes before the body is complete.
        response.body = makeInstaller (2400000);
        response.trickleBytes = 8000;
        response.trickleIntervalMs = 100;
        serveInstaller (response);
        offer (installerDigest);

        // The window's Cancel button sets the thread's exit flag; here the
        // first bytes to arrive do.
        std::atomic<bool> cancelled { false };
        std::atomic<juce::int64> seen { 0 };

        // The lambda refers to variables of this round, so it is assigned anew each time and must
        // not run after the round ends.
        runDownload = [&] (UpdateCheck::Download& download)
        {
            download.run ([&] { return cancelled.load(); },
                          [&] (juce::int64 received, juce::int64)
                          {
                              seen = received;
                              cancelled = true;
                          });
            // Stopped is an outcome of its own: the log still gets the failure line, but no
            // message is shown.
            EXPECT_EQ (download.getOutcome(), UpdateCheck::Download::Outcome::stopped);
        };

        check();

        EXPECT_GT (seen.load(), 0);
        EXPECT_LT (seen.load(), (juce::int64) response.body.getSize()) << "a cancel ends the download before the body";

        expectChosenPathAsItWas (c.wasThere);
        EXPECT_EQ (namesIn (target.getParentDirectory()).size(), c.wasThere ? 1 : 0);
        EXPECT_EQ (alerts.countCallsOf ("showMessage"), 0) << "the user cancelled: nothing to tell";
        EXPECT_TRUE (log.contains ("Download failed: " + record.downloadUrl));
        EXPECT_FALSE (quitAsked);
    }
}
