/*
 * Turns a text reply into an offer, a verified download and a quit request. readUpdateReply fills
 * the shared UpdateRecord; checkForUpdate later acts only on a finished record whose revision is
 * above the build's own and in which findOfferProblem finds nothing. It then asks the user, gets a
 * target from the chooser and hands a Download to the services. Their runDownload must return only
 * after run() has ended, since the outcome is read straight afterwards. A gate that fails ends the
 * check, so no installer is fetched before the user has agreed and picked a file.
 */
#include "app/UpdateCheck.h"

#include "app/ServerSettings.h"
#include "app/WebRequests.h"
#include "platform/FileOperations.h"

#include <juce_cryptography/juce_cryptography.h>

namespace UpdateCheck
{
    namespace
    {
        const juce::String title ("korvantix.app");

        bool isHexDigest (const juce::String& text)
        {
            // This is the form of an MD5 hex text. Both letter cases pass because Download::run
            // compares without regard to case.
            return text.length() == 32 && text.containsOnly ("0123456789abcdefABCDEF");
        }

        juce::String describeBytes (juce::int64 bytes)
        {
            // Whole KB round down, so 1023 bytes read as 0 KB; 1572864 bytes give 1.5 MB.
            if (bytes < 1024 * 1024)
                return juce::String (bytes / 1024) + " KB";

            return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
        }
    }

    int getOwnRevision()
    {
        // A version text of 1.4.57 gives 57. A text without a dot is taken whole.
        return juce::String (KORVANTIX_VERSION_TEXT).fromLastOccurrenceOf (".", false, false).getIntValue();
    }

    void readUpdateReply (const juce::String& reply, UpdateRecord& record)
    {
        if (reply.isNotEmpty())
        {
            // Split at line feeds only, keeping empty lines: the lines count by position.
            juce::StringArray lines;
            lines.addTokens (reply, "\n", {});

            if (lines.size() >= 4)
            {
                // The trim also drops the carriage return of a CRLF reply. Text that does not
                // start with a number reads as 0, so the fields below stay unset.
                const auto revision = lines[0].trim().getIntValue();
                record.revision.store (revision);

                if (revision > 0)
                {
                    record.checksum = lines[2].trim();
                    record.downloadUrl = lines[3].trim();
                }
            }
        }

        // An empty or short reply gets here too, with the revision untouched. Storing done after
        // the texts means a thread that sees it true also sees them.
        record.done.store (true);
    }

    void fetchUpdateRecord (UpdateRecord& record, const HttpTransfer::StopCheck& shouldStop)
    {
        readUpdateReply (fetchUrlText (ServerSettings::getUpdateCheckUrl(), false, shouldStop), record);
    }

    juce::String findOfferProblem (const UpdateRecord& record)
    {
        if (! isHexDigest (record.checksum))
            return "the update's checksum is not 32 hexadecimal digits";

        const auto& url = record.downloadUrl;
        // The lower case lets HTTPS match too. The host ends at the first slash, question mark or
        // hash, so an address with nothing between the separator and the path has an empty host
        // and is refused.
        const auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        const auto host = url.fromFirstOccurrenceOf ("://", false, false).initialSectionNotContaining ("/?#");

        if (! url.contains ("://") || (scheme != "http" && scheme != "https") || host.isEmpty()
            || url.containsAnyOf (" \t\r\n"))
            return "the update's address is not an http or https address: " + record.downloadUrl;

        return {};
    }

    juce::String getSuggestedFileName (const juce::String& downloadUrl)
    {
        const auto name = juce::URL (downloadUrl).getFileName();

        // A hidden name would not be seen, and one that starts with "~"
        // reads like a home folder in the chooser.
        if (name.isEmpty() || name.containsAnyOf ("/\\") || name.startsWithChar ('.') || name.startsWithChar ('~'))
            return "korvantix-update";

        return name;
    }

    //==============================================================================
    Download::Download (juce::URL url, juce::File targetFile, juce::String expectedChecksum, HttpTransfer::Limits transferLimits)
        : address (std::move (url)), target (std::move (targetFile)), checksum (std::move (expectedChecksum)),
          limits (transferLimits)
    {
    }

    HttpTransfer::Limits Download::makeLimits()
    {
        HttpTransfer::Limits limits;
        limits.connectionTimeoutMs = 30000;
        limits.maxRedirects = 5;
        // The cast binds before the shift, so 2147483648 is computed in 64 bits; it is one more
        // than a 32-bit int can hold.
        limits.maxBytes = (juce::int64) 2 << 30;
        return limits;
    }

    Download::Outcome Download::run (const HttpTransfer::StopCheck& shouldStop, const HttpTransfer::Progress& progress)
    {
        // A second run on the same object must not show the reason or digest of the one before.
        error.clear();
        digest.clear();

        // The download lands beside the chosen name and takes it only once checked.
        FileOperations::PendingFile pending (target);

        if (pending.getStatus().failed())
        {
            error = pending.getStatus().getErrorMessage();
            return outcome = Outcome::failed;
        }

        juce::int64 received = 0;
        const auto fetched = HttpTransfer::download (address, false, pending.getFile(), true, limits,
                                                     shouldStop, received, progress);

        if (fetched.failed() || received == 0)
        {
            error = fetched.failed() ? fetched.getErrorMessage() : "the reply was empty: " + address.toString (false);
            // Asking the stop check again tells a cancel, which checkForUpdate only logs, from an
            // error, which it also shows to the user.
            return outcome = (shouldStop != nullptr && shouldStop()) ? Outcome::stopped : Outcome::failed;
        }

        // The digest is taken from the pending file, before it is placed, and kept so that a
        // mismatch can be logged with both values.
        digest = juce::MD5 (pending.getFile()).toHexString();

        if (! digest.equalsIgnoreCase (checksum))
            return outcome = Outcome::mismatch;

        // A fresh file's mode: an installer is never made executable here,
        // also not by taking over the mode of an executable it replaces.
        if (auto placed = pending.place (true, false); placed.failed())
        {
            error = placed.getErrorMessage();
            return outcome = Outcome::failed;
        }

        return outcome = Outcome::placed;
    }

    double Download::getFraction (juce::int64 received, juce::int64 declared)
    {
        if (declared <= 0)
            return -1.0;

        // The casts keep the fraction: 512 of 2048 gives 0.25, where integer division would give
        // 0. The limit holds the bar at 1 if more arrives than was declared.
        return juce::jlimit (0.0, 1.0, (double) received / (double) declared);
    }

    juce::String Download::describe (juce::int64 received, juce::int64 declared)
    {
        if (declared <= 0)
            return "Downloading the update: " + describeBytes (received);

        return "Downloading the update: " + describeBytes (received) + " of " + describeBytes (declared);
    }

    //==============================================================================
    void checkForUpdate (const UpdateRecord& record, Services& services)
    {
        const auto own = getOwnRevision();
        services.log ("current revision " + juce::String (own));

        if (services.offline || ! record.done.load())
            return;

        const auto revision = record.revision.load();
        services.log ("found online revision " + juce::String (revision));

        // With an own revision of 57, an online 57 or an unset 0 stops here and 58 goes on.
        if (revision <= own)
            return;

        // Tested before the question, so the user is not asked about an offer that could not be
        // verified; the reason goes to the log only.
        if (const auto problem = findOfferProblem (record); problem.isNotEmpty())
        {
            services.log ("update not offered: " + problem);
            return;
        }

        if (! services.alerts.askOkCancel (AlertPrompt::Icon::question, title,
                                           "A newer version is available. Do you want to download it now?\nnew version r"
                                               + juce::String (revision),
                                           "Okay", "Cancel"))
            return;

        const auto name = getSuggestedFileName (record.downloadUrl);
        // The leading slash makes the bare name an absolute path, as juce::File expects. A name of
        // setup.exe gives the pattern *.exe; korvantix-update has no extension and gives *.
        const auto extension = juce::File ("/" + name).getFileExtension();
        const auto target = services.chooseSaveTarget (title, FileOperations::childOf (services.findDesktop(), name), "*" + extension);

        if (target == juce::File() || target.isDirectory())
            return;

        services.log ("Download generic: " + target.getFullPathName());

        Download download (juce::URL (record.downloadUrl), target, record.checksum);
        // A Download whose run() was never called still reads as failed, its initial outcome.
        services.runDownload (download);

        const auto unchanged = "\n\n" + target.getFullPathName() + " was left as it was.";

        switch (download.getOutcome())
        {
            case Download::Outcome::stopped:
                services.log ("Download failed: " + record.downloadUrl);
                services.log (download.getError());
                return;

            case Download::Outcome::failed:
                services.log ("Download failed: " + record.downloadUrl);
                services.log (download.getError());
                services.alerts.showMessage (AlertPrompt::Icon::warning, title,
                                             "The update could not be downloaded:\n" + download.getError() + unchanged, "Okay");
                return;

            // A mismatch leaves the error text empty, so the two digests are logged instead.
            case Download::Outcome::mismatch:
                services.log ("Download finished");
                services.log ("Download failed! checksum did not match.\nfrom file:" + download.getDigest()
                              + "\nfrom php:" + record.checksum);
                services.alerts.showMessage (AlertPrompt::Icon::warning, title,
                                             "The downloaded update does not match its checksum and was deleted." + unchanged,
                                             "Okay");
                return;

            case Download::Outcome::placed:
                break;
        }

        services.log ("Download finished");
        services.alerts.showMessage (AlertPrompt::Icon::info, title,
                                     "Download is finsished\nOpen the downloaded file to install the update\n\n"
                                         + target.getFullPathName(),
                                     "Okay");
        services.opener.revealFile (target);

        // Quitting now would stop a recipe half-way; the user installs after it.
        if (services.isJobRunning != nullptr && services.isJobRunning())
        {
            services.log ("not quitting for the update: a recipe is running");
            return;
        }

        // Only a placed file gets this far. An unset isJobRunning counts as no recipe running.
        services.quit();
    }
}
