#include "recipes/CoverFetcher.h"

#include "app/DataFolder.h"
#include "app/FolderSettings.h"
#include "app/WebAddress.h"
#include "platform/FileBoundary.h"
#include "platform/FileOperations.h"

#include <atomic>
#include <memory>

CoverFetcher::CoverFetcher (const ListenerArray<AppListener>& appListeners, ServerProbe probe, Limits limitsToUse)
    : app (appListeners), serverProbe (std::move (probe)), limits (limitsToUse)
{
}

juce::File CoverFetcher::findCoverFile (const juce::String& contentFolder, const juce::String& recipePath)
{
    const auto content = FolderSettings::folderOf (contentFolder);

    if (content == juce::File() || ! juce::File::isAbsolutePath (recipePath))
        return {};

    const juce::File recipe (recipePath);

    if (! recipe.existsAsFile())
        return {};

    const auto name = recipe.getFileNameWithoutExtension();

    if (name.isEmpty() || name == "." || name == "..")
        return {};

    // A recipe named "~" keeps its cover in a folder of that name, not in the home folder.
    return FileOperations::childOf (FileOperations::childOf (content, name), "asset.png");
}

juce::Image CoverFetcher::reduce (juce::Image image)
{
    if (! image.isValid())
        return image;

    const auto rescale = [] (const juce::Image& source, double factor)
    {
        const auto width = juce::jmax (1, (int) (source.getWidth() * factor));
        const auto height = juce::jmax (1, (int) (source.getHeight() * factor));
        return source.rescaled (width, height, juce::Graphics::highResamplingQuality);
    };

    // One large step blurs less than many small ones, but resampling by far
    // less than a half skips source pixels; halve until the rest is gentle.
    auto factor = juce::jmax (1000.0 / image.getWidth(), 1000.0 / image.getHeight());

    while (factor > 0.0 && factor < 1.0)
    {
        if (factor > 0.01 && factor < 0.5)
        {
            image = rescale (image, 0.5);
            factor *= 2.0;
        }
        else
        {
            image = rescale (image, factor);
            break;
        }
    }

    return image;
}

juce::Image CoverFetcher::fetch (const CoverRequest& request, const HttpTransfer::StopCheck& shouldStop) const
{
    const auto& coverFile = request.coverFile;

    if (coverFile == juce::File())
        return {};

    // A stored cover that no longer decodes is fetched again rather than
    // kept as a permanent blank.
    if (coverFile.existsAsFile() && coverFile.getSize() > 0)
    {
        juce::Image stored;

        if (CoverImageDecoder::decodeFile (coverFile, limits.image, stored).wasOk())
            return stored;
    }

    const auto asset = request.asset.trim();

    if (asset.startsWith ("http"))
        return download (asset, coverFile, shouldStop);

    if (juce::File::isAbsolutePath (asset) && juce::File (asset).exists())
        return copyLocal (juce::File (asset), coverFile);

    return {};
}

juce::Image CoverFetcher::download (const juce::String& address, const juce::File& coverFile,
                                    const HttpTransfer::StopCheck& shouldStop) const
{
    bool offline = false;
    app.call ([&offline] (AppListener& listener) { listener.isOffline (offline); });

    // A recipe's address: juce::URL asserts on escapes that decode to no UTF-8.
    if (offline || ! WebAddress::hasDecodableEscapes (address) || serverProbe == nullptr || ! serverProbe())
        return {};

    // The stop check runs on the transfer's watcher thread every few
    // milliseconds; it also says, about once a second, that the download is
    // still going.
    auto lastReport = std::make_shared<std::atomic<juce::uint32>> (juce::Time::getMillisecondCounter());
    const auto checkAndReport = [this, lastReport, &shouldStop]
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now - lastReport->load() >= 1000)
        {
            lastReport->store (now);
            log ("downloading recipe asset");
        }

        return shouldStop != nullptr && shouldStop();
    };

    juce::MemoryBlock body;

    if (HttpTransfer::fetch (juce::URL (address), false, limits.transfer, checkAndReport, body).failed())
    {
        // A download the view abandoned for a newer selection did not fail.
        if (shouldStop == nullptr || ! shouldStop())
            log ("download recipe asset failed !");

        return {};
    }

    juce::Image image;

    if (CoverImageDecoder::decode (body.getData(), body.getSize(), limits.image, image).failed())
        return {};

    image = reduce (image);

    juce::MemoryOutputStream jpeg;

    if (juce::JPEGImageFormat().writeImageToStream (image, jpeg))
        store (coverFile, jpeg.getData(), jpeg.getDataSize());

    return image;
}

juce::Image CoverFetcher::copyLocal (const juce::File& source, const juce::File& coverFile) const
{
    juce::MemoryBlock bytes;
    juce::Image image;

    if (CoverImageDecoder::readRegularFile (source, limits.image.maxBytes, bytes).failed()
        || CoverImageDecoder::decode (bytes.getData(), bytes.getSize(), limits.image, image).failed())
        return {};

    store (coverFile, bytes.getData(), bytes.getSize());
    return image;
}

void CoverFetcher::store (const juce::File& coverFile, const void* data, size_t numBytes) const
{
    // The content folder is a setting a recipe may have written, and a
    // recipe's folder in it may be a link: the cover goes only where a
    // recipe's own writes could go, never into the stores or the recipes.
    const auto dataFolder = dataFolderToKeep (askDataFolder (app));
    const auto contentFolder = coverFile.getParentDirectory().getParentDirectory();

    const FileBoundary::Guard guard (std::make_shared<const FileBoundary::Check> (FileBoundary::areasFor (dataFolder, { contentFolder })),
                                     [this] (const juce::String& path, const juce::String& reason)
                                     {
                                         log ("recipe asset refused " + path + ": " + reason);
                                     });

    if (guard.refusal (coverFile, FileBoundary::Change::write).isNotEmpty())
        return;

    // The folders and the file are made through what the guard opened and
    // judged; a covers folder that is there already is not judged again.
    auto written = juce::Result::ok();

    if (const auto covers = coverFile.getParentDirectory(); ! covers.isDirectory())
    {
        auto folder = guard.openFolder (covers, FileBoundary::Change::write, true);
        written = FileOperations::makeFolder (folder);
    }

    if (written.wasOk())
    {
        auto place = guard.openFolder (coverFile, FileBoundary::Change::remove);
        written = FileOperations::replaceWithData (place, data, numBytes);
    }

    if (written.failed())
        log ("recipe asset could not be stored: " + written.getErrorMessage());
}

void CoverFetcher::log (const juce::String& text) const
{
    app.call ([&text] (AppListener& listener) { listener.addLogLine (text); });
}
