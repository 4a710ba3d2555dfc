/*
 * Checks that a recipe link belongs to one web site and fetches it into a file. Each address, the
 * given link as well as a redirect's target, is reduced by parseOrigin to scheme, host and port
 * and must equal the site's before a request goes to it. downloadRecipeLink makes one request at a
 * time and passes the first 2xx reply to FileOperations through CheckedReply, which counts the
 * bytes, watches the deadline and keeps the first failure. That failure is read back after the
 * placing and goes before the placing's own result.
 */
#include "app/RecipeLinkDownload.h"

#include "app/WebAddress.h"

#include "platform/FileOperations.h"

namespace
{
    // Two origins that failed to parse are both empty with port 0 and so compare equal; a match
    // means something only when one side is known to be valid.
    struct Origin
    {
        juce::String scheme, host;
        int port = 0;

        bool isValid() const                        { return scheme.isNotEmpty() && host.isNotEmpty() && port > 0; }
        bool operator== (const Origin& other) const { return scheme == other.scheme && host == other.host && port == other.port; }
    };

    // "scheme://host[:port]" of an absolute http(s) address; invalid for
    // anything else, and for an address with a user part.
    Origin parseOrigin (const juce::String& address)
    {
        const auto text = address.trim();
        const auto schemeEnd = text.indexOf ("://");

        if (schemeEnd <= 0)
            return {};

        Origin origin;
        origin.scheme = text.substring (0, schemeEnd).toLowerCase();

        if (origin.scheme != "http" && origin.scheme != "https")
            return {};

        const auto rest = text.substring (schemeEnd + 3);
        const auto authorityEnd = rest.indexOfAnyOf ("/?#");
        const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

        if (authority.containsChar ('@') || authority.isEmpty())
            return {};

        juce::String portText;

        // An IPv6 host has colons of its own: "[::1]:8080" is split after the bracket into "[::1]"
        // and ":8080", not at its first colon.
        if (authority.startsWithChar ('['))
        {
            const auto close = authority.indexOfChar (']');

            if (close < 0)
                return {};

            origin.host = authority.substring (0, close + 1);
            portText = authority.substring (close + 1);
        }
        else
        {
            origin.host = authority.upToFirstOccurrenceOf (":", false, false);
            // The colon stays in the port text, so "host:" gives ":" and is refused below, while
            // "host" gives an empty text and gets the scheme's port.
            portText = authority.fromFirstOccurrenceOf (":", true, false);
        }

        // Host names ignore case but the comparison of origins does not, so both sides are lowered
        // here.
        origin.host = origin.host.toLowerCase();

        if (portText.isEmpty())
        {
            origin.port = origin.scheme == "https" ? 443 : 80;
        }
        else
        {
            const auto digits = portText.substring (1);

            // Refuses "[::1]x", a bare colon and signs or blanks in the number. At most five
            // digits also keep getIntValue from overflowing.
            if (! portText.startsWithChar (':') || digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 5)
                return {};

            origin.port = digits.getIntValue();
        }

        return origin;
    }

    // The reply body as read by the file layer: it ends early at the cap, the
    // deadline or a broken connection and remembers why, so that nothing of
    // such a reply is placed.
    class CheckedReply final : public juce::InputStream
    {
    public:
        CheckedReply (juce::InputStream& reply, const juce::String& replyAddress,
                      const RecipeDownloadLimits& replyLimits, juce::uint32 replyDeadline)
            : inner (reply), address (replyAddress), limits (replyLimits), deadline (replyDeadline) {}

        int read (void* destination, int maxBytes) override
        {
            // Once failed, the reply stays at its end and the inner stream is not read again.
            if (failure.failed())
                return 0;

            const auto got = inner.read (destination, maxBytes);

            // Zero bytes are a normal end only when the inner stream says it is exhausted;
            // otherwise the transfer stopped midway.
            if (got < 0 || (got == 0 && ! inner.isExhausted()))
                return fail ("the download broke off: " + address);

            total += got;

            // Counts what really arrived, since the announced length can be absent or wrong. A
            // reply of exactly maxBytes passes, one byte more fails, and returning 0 keeps the
            // last block from being used.
            if (total > limits.maxBytes)
                return fail ("the recipe is larger than " + juce::String (limits.maxBytes) + " bytes");

            if (juce::Time::getMillisecondCounter() > deadline)
                return fail ("the download took too long: " + address);

            return got;
        }

        /** After the last read: the whole reply arrived, or why not. */
        juce::Result finish()
        {
            // A broken connection can look like a plain end of data to read(), so the web stream
            // is asked for an error once more at the end.
            if (auto* web = dynamic_cast<juce::WebInputStream*> (&inner); web != nullptr && web->isError())
                fail ("the download broke off: " + address);

            if (total == 0)
                fail ("the reply was empty: " + address);

            return failure;
        }

        juce::Result getFailure() const                  { return failure; }

        juce::int64 getTotalLength() override            { return inner.getTotalLength(); }
        // A failure counts as the end too, so a reader that loops until exhaustion stops.
        bool isExhausted() override                      { return failure.failed() || inner.isExhausted(); }
        juce::int64 getPosition() override               { return total; }
        bool setPosition (juce::int64) override          { return false; }

    private:
        int fail (const juce::String& why)
        {
            // The first reason wins: finish() may find an empty reply after a time-out, and the
            // time-out is what gets reported.
            if (failure.wasOk())
                failure = juce::Result::fail (why);

            return 0;
        }

        // Not owned: the stream must outlive this object.
        juce::InputStream& inner;
        const juce::String address;
        const RecipeDownloadLimits limits;
        const juce::uint32 deadline;
        juce::int64 total = 0;
        juce::Result failure = juce::Result::ok();
    };

    juce::String resolveLocation (const juce::String& location, const Origin& origin)
    {
        if (location.contains ("://"))
            return location;

        // Tested before the single slash, which would match as well and take the other host for a
        // path.
        if (location.startsWith ("//"))
            return origin.scheme + ":" + location;

        if (location.startsWithChar ('/'))
        {
            const auto defaultPort = origin.scheme == "https" ? 443 : 80;
            return origin.scheme + "://" + origin.host
                 + (origin.port == defaultPort ? juce::String() : ":" + juce::String (origin.port)) + location;
        }

        return {};
    }
}

bool isRecipeLinkFromSite (const juce::String& link, const juce::String& siteRoot)
{
    const auto text = link.trim();
    const auto origin = parseOrigin (text);

    // Validity comes first, or an unreadable link would equal an unreadable site root.
    return origin.isValid()
        && origin == parseOrigin (siteRoot)
        && text.endsWithIgnoreCase (".recipe");
}

juce::String getRecipeLinkFileName (const juce::String& link)
{
    const auto name = link.trim().fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty() || name == "." || name == ".." || name.containsChar ('\\'))
        return {};

    return name;
}

juce::Result downloadRecipeLink (const juce::String& link, const juce::String& siteRoot,
                                 const juce::File& target, const RecipeDownloadLimits& limits)
{
    const auto site = parseOrigin (siteRoot);

    // Passing this also proves that site is valid, which the redirect check below relies on.
    if (! isRecipeLinkFromSite (link, siteRoot))
        return juce::Result::fail ("not a recipe link of the web site: " + link);

    if (target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return juce::Result::fail ("no place for the download: " + target.getFullPathName());

    // One deadline for all redirects and the body together, not a fresh one for each request.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) limits.totalTimeoutMs;
    auto address = link.trim();
    auto usePost = true;

    // Ends only by a return. With maxRedirects at 10, ten redirects are followed and the eleventh
    // fails.
    for (int redirects = 0;; ++redirects)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return juce::Result::fail ("the download took too long: " + address);

        // Dropped or sent by the server: juce::URL asserts on escapes that
        // decode to no UTF-8.
        if (! WebAddress::hasDecodableEscapes (address))
            return juce::Result::fail ("an address with escapes that are no text: " + address);

        int status = 0;
        juce::StringPairArray headers;

        // The library follows no redirects itself, so that each new address passes the site check
        // below before it is contacted.
        auto options = juce::URL::InputStreamOptions (usePost ? juce::URL::ParameterHandling::inPostData
                                                              : juce::URL::ParameterHandling::inAddress)
                           .withConnectionTimeoutMs (limits.connectionTimeoutMs)
                           .withNumRedirectsToFollow (0)
                           .withStatusCode (&status)
                           .withResponseHeaders (&headers);

        auto stream = juce::URL (address).createInputStream (options);

        if (stream == nullptr)
            return juce::Result::fail ("no connection to " + address);

        if (status >= 300 && status < 400)
        {
            if (redirects >= limits.maxRedirects)
                return juce::Result::fail ("too many redirects: " + link);

            // The site's origin serves as the base because every address reached so far has that
            // same origin.
            const auto next = resolveLocation (headers.getValue ("Location", {}).trim(), site);

            if (next.isEmpty())
                return juce::Result::fail ("a redirect without a usable address: " + address);

            if (! (parseOrigin (next) == site))
                return juce::Result::fail ("a redirect leaves the web site: " + next);

            // After these the next request is a GET, and it stays so for the rest of the chain;
            // 307 and 308 repeat the POST.
            if (status == 301 || status == 302 || status == 303)
                usePost = false;

            address = next;
            continue;
        }

        if (status < 200 || status >= 300)
            return juce::Result::fail ("status " + juce::String (status) + " for " + address);

        // Saves reading a reply announced as too large. An unknown length is -1 and passes,
        // leaving the cap to CheckedReply.
        if (stream->getTotalLength() > limits.maxBytes)
            return juce::Result::fail ("the recipe is larger than " + juce::String (limits.maxBytes) + " bytes");

        CheckedReply reply (*stream, address, limits, deadline);
        const auto placed = FileOperations::placeWholeStream (target, reply, true,
                                                              [&] { return reply.finish().wasOk(); });

        // Asked before the placing's result, as it names the real cause, such as the time-out or
        // the size.
        if (reply.getFailure().failed())
            return reply.getFailure();

        if (placed.failed())
            return placed;

        return juce::Result::ok();
    }
}
