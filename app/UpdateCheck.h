#pragma once

#include "app/HttpTransfer.h"
#include "app/UpdateRecord.h"
#include "app/UserPrompts.h"
#include "platform/DesktopOpener.h"

#include <functional>

/** The once-per-run check for a newer build: the start-up worker reads the
    four-line update reply into the UpdateRecord (fetchUpdateRecord), and the
    message thread later offers the download (checkForUpdate).

    An offer needs an http or https address and a checksum of 32 hexadecimal
    digits: a reply that names anything else (a file: address, a shell-like
    text, a short checksum) would have the program fetch something it cannot
    verify. The installer goes to a pending file beside the chosen name, is
    checked against the checksum there and only then takes the chosen name,
    with a fresh file's mode (never executable, even over an executable file);
    a failed, cancelled or mismatching download leaves the chosen path as it
    was and tells the user why.
*/
namespace UpdateCheck
{
    /** The revision of this build (the last part of its version text). */
    int getOwnRevision();

    /** Reads a reply body into the record: with at least four lines, line 1
        is the revision and, when that is above 0, lines 3 and 4 (trimmed) are
        the checksum and the address. Sets done last, in every case. */
    void readUpdateReply (const juce::String& reply, UpdateRecord& record);

    /** GETs the web site's update address (within the limits of the maker's
        servers) and reads the reply into the record. Start-up worker; the stop
        check ends the request within about a second. */
    void fetchUpdateRecord (UpdateRecord& record, const HttpTransfer::StopCheck& shouldStop = {});

    /** Why the record may not be offered, or empty when it may. */
    juce::String findOfferProblem (const UpdateRecord& record);

    /** The name the save chooser suggests: the address's last path segment,
        or a name of the program's own when that is no plain file name. */
    juce::String getSuggestedFileName (const juce::String& downloadUrl);

    //==============================================================================
    /** One installer download into a pending file beside the target, checked
        against the checksum, then renamed over the target. run() blocks; the
        stop check and the progress run on other threads than the caller's
        (see HttpTransfer). */
    class Download
    {
    public:
        enum class Outcome { placed, failed, stopped, mismatch };

        Download (juce::URL address, juce::File target, juce::String expectedChecksum,
                  HttpTransfer::Limits limits = makeLimits());

        Outcome run (const HttpTransfer::StopCheck& shouldStop, const HttpTransfer::Progress& progress);

        Outcome getOutcome() const noexcept             { return outcome; }
        /** The failure's reason (failed, stopped). */
        const juce::String& getError() const noexcept   { return error; }
        /** The digest of what arrived (mismatch, placed). */
        const juce::String& getDigest() const noexcept  { return digest; }

        const juce::URL& getAddress() const noexcept    { return address; }
        const juce::File& getTarget() const noexcept    { return target; }

        /** The share done, 0 to 1, or -1 (the bar's "busy" look) without a declared length. */
        static double getFraction (juce::int64 received, juce::int64 declared);
        /** The progress window's status line. */
        static juce::String describe (juce::int64 received, juce::int64 declared);

        /** 30 s to connect and for a stalled reply, five redirects, at most 2 GiB. */
        static HttpTransfer::Limits makeLimits();

    private:
        juce::URL address;
        juce::File target;
        juce::String checksum, error, digest;
        HttpTransfer::Limits limits;
        Outcome outcome = Outcome::failed;
    };

    //==============================================================================
    /** What the check needs from the program; tests hand in their own. */
    struct Services
    {
        AlertPrompt& alerts;
        DesktopOpener& opener;
        /** The save chooser: title, start file, pattern; an empty file when cancelled. */
        std::function<juce::File (const juce::String&, const juce::File&, const juce::String&)> chooseSaveTarget;
        /** Runs the download while the user can follow and cancel it. */
        std::function<void (Download&)> runDownload;
        std::function<bool()> isJobRunning;
        std::function<void()> quit;
        /** A line straight to the log file (no stamp, not to the views). */
        std::function<void (const juce::String&)> log;
        std::function<juce::File()> findDesktop;
        bool offline = false;
    };

    /** Offers, downloads, verifies and reveals the installer, then quits
        unless a recipe is running. Message thread; the prompts are modal. */
    void checkForUpdate (const UpdateRecord& record, Services& services);
}
