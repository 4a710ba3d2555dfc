#pragma once

#include "app/AppListener.h"
#include "app/HttpTransfer.h"
#include "app/ListenerArray.h"
#include "ui/CoverImageDecoder.h"

#include <functional>

/** One request for a recipe's cover, made on the message thread when the
    recipe was selected. It carries where that recipe's cover lives, so that
    the downloader never works from what the view has moved on to since: a
    quick switch from recipe A to recipe B cannot store A's picture as B's
    cover. */
struct CoverRequest
{
    juce::String asset;         // the header's "asset": an "http..." address, a local path, or empty
    juce::File coverFile;       // this recipe's cover file; no file when no recipe is selected
    int generation = 0;         // which request of the view's this is
};

/** Finds, fetches and stores one recipe's cover.

    A stored cover is read back; otherwise an "http..." asset is downloaded
    through HttpTransfer (only when the program is online and the maker's
    service answers), decoded, reduced so that its shorter side is at most
    1000 pixels and stored as JPEG; a local asset is read (regular files
    only), decoded and stored as it is. Every image goes through
    CoverImageDecoder, and the cover file is only ever replaced through
    FileOperations, after the new picture decoded: a failure leaves the old
    file and no temporary file behind. The cover is stored within the file
    boundary of a run whose work folder is the content folder, so a content
    setting or a link at a recipe's cover folder never leads it into the
    program's own data.

    fetch blocks; the cover view calls it on its downloader thread. The
    application listeners are filled before that thread first runs and are
    called from it for the offline flag, the data folder and the log.
*/
class CoverFetcher
{
public:
    struct Limits
    {
        Limits()
        {
            transfer.connectionTimeoutMs = 10000;
            transfer.totalTimeoutMs = 60000;
            transfer.maxBytes = (juce::int64) image.maxBytes;
        }

        CoverImageDecoder::Limits image;
        HttpTransfer::Limits transfer;
    };

    using ServerProbe = std::function<bool()>;

    /** probe tells whether the maker's service server answers; it is asked
        before every download. */
    CoverFetcher (const ListenerArray<AppListener>& appListeners, ServerProbe probe, Limits limits = {});

    /** The request's cover as an image, or a null image when there is none. */
    juce::Image fetch (const CoverRequest& request, const HttpTransfer::StopCheck& shouldStop) const;

    /** "<content folder>/<recipe file name without extension>/asset.png", or
        no file when either path is missing, not absolute, or the recipe file
        does not exist. */
    static juce::File findCoverFile (const juce::String& contentFolder, const juce::String& recipePath);

    /** An image whose both sides exceed 1000 pixels is scaled so that its
        shorter side becomes 1000, in halving steps while more than half has
        to go; any other image is returned as it is. */
    static juce::Image reduce (juce::Image image);

private:
    juce::Image download (const juce::String& address, const juce::File& coverFile, const HttpTransfer::StopCheck& shouldStop) const;
    juce::Image copyLocal (const juce::File& source, const juce::File& coverFile) const;
    void store (const juce::File& coverFile, const void* data, size_t numBytes) const;
    void log (const juce::String& text) const;

    const ListenerArray<AppListener>& app;
    ServerProbe serverProbe;
    Limits limits;
};
