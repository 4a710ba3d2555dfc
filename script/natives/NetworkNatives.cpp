#include "script/natives/NetworkNatives.h"

#include "app/HttpTransfer.h"
#include "app/ServerSettings.h"
#include "app/WebAddress.h"
#include "app/WebRequests.h"
#include "platform/FileOperations.h"
#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"
#include "script/natives/FileNatives.h"

namespace NetworkNatives
{
    namespace
    {
        // A catalogue or tool list is text of some kilobytes; a reply of this
        // size is no answer a recipe could use.
        constexpr juce::int64 maxTextBytes = 16 * 1024 * 1024;
        // Tools and their archives; more than this is no tool.
        constexpr juce::int64 maxDownloadBytes = (juce::int64) 2 << 30;

        juce::String readUrlText (CoreJS_Api& api, const juce::URL& url, bool usePost, int connectionTimeoutMs,
                                  int totalTimeoutMs, juce::int64 maxBytes)
        {
            HttpTransfer::Limits limits;
            limits.connectionTimeoutMs = connectionTimeoutMs;
            limits.totalTimeoutMs = totalTimeoutMs;
            limits.maxBytes = maxBytes;
            limits.maxRedirects = 5;
            limits.onlySuccess = false;

            juce::MemoryBlock body;

            if (HttpTransfer::fetch (url, usePost, limits, api.stopCheck(), body).failed())
                return {};

            return replyText (body);
        }
    }

    juce::var openUrl (CoreJS_Api& api, const NativeArguments& args)
    {
        if (! api.online || native::isMissing (args, 0) || ! WebAddress::isFetchable (native::argText (args, 0)))
            return false;

        juce::URL url (native::argText (args, 0));
        auto usePost = false;

        // The header's wrapper passes a missing body as undefined, which is
        // sent as the text "undefined": recipes have been written against that.
        if (native::countArguments (args) > 1)
        {
            const auto body = native::argText (args, 1);

            if (body.isNotEmpty())
            {
                url = url.withPOSTData (body);
                usePost = true;
            }
        }

        return readUrlText (api, url, usePost, 2000, 5 * 60 * 1000, maxTextBytes);
    }

    juce::var downloadFile (CoreJS_Api& api, const NativeArguments& args)
    {
        if (! api.online || native::isMissing (args, 0) || native::isMissing (args, 1))
            return false;

        const auto target = FileNatives::pathArgument (args, 0);
        const auto address = native::argText (args, 1);
        const auto body = native::countArguments (args) > 2 ? native::argText (args, 2) : juce::String();

        // juce::URL asserts on escapes that decode to no UTF-8: the text is
        // looked at before it becomes one.
        if (target == juce::File() || ! WebAddress::isFetchable (address))
            return false;

        // The target's folder is made through what the guard judged; the
        // transfer places the file through the same guard when it is whole.
        const auto guard = api.guardFor (native::nameOf (args));
        auto place = guard.openToReplace (target, true);

        if (! place.isOpen())
            return false;

        (void) FileOperations::makeWay (place);

        if (target.existsAsFile() || ! target.getParentDirectory().isDirectory())
            return false;

        juce::URL url (address);

        if (body.isNotEmpty() && body != "undefined")
            url = url.withPOSTData (body);

        HttpTransfer::Limits limits;
        limits.connectionTimeoutMs = 10000;
        limits.totalTimeoutMs = 60 * 60 * 1000;
        limits.maxBytes = maxDownloadBytes;
        limits.maxRedirects = 10;

        juce::int64 received = 0;

        if (HttpTransfer::download (url, true, target, false, limits, api.stopCheck(), received, {}, &guard).failed())
            return false;

        return received;
    }

    bool checkOnline (CoreJS_Api& api)
    {
        return isServerOnline (api.stopCheck());
    }
}
