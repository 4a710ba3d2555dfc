/*
 * Shows a recipe's cover and hint card while the blocking fetch runs on a second thread. The
 * message thread numbers a request and leaves it in a one-place slot; the timer starts the thread
 * for it, and the finished image comes back through a second slot that the same timer empties.
 * Both slots are touched only under exchangeLock, and the number decides at each hand-over whether
 * a result still counts. Painting stores no layout: positions are worked out anew from the current
 * sizes on each call.
 */
#include "recipes/NucleusFlavourVix.h"

#include "app/WebRequests.h"
#include "ui/TNLookAndFeel.h"

namespace
{
    juce::Colour paletteColour (int index)
    {
        auto* lookAndFeel = TNLookAndFeel::getDefault();
        // A default Colour is fully transparent, so without the look-and-feel the palette-coloured
        // parts are simply not seen.
        return lookAndFeel != nullptr ? lookAndFeel->getPaletteColour (index) : juce::Colour();
    }

    // The main display's usable area; empty without a display (headless).
    juce::Rectangle<int> getDisplayArea()
    {
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->userArea;

        return {};
    }

    int max0 (int value) noexcept       { return juce::jmax (0, value); }
}

// The probe passed to the fetcher runs on the downloader thread, so its inner check asks that same
// thread's exit flag and a stop also ends the wait for the server.
NucleusFlavourVix::NucleusFlavourVix()
    : juce::Thread ("downloader"),
      fetcher (appListeners, [this] { return isServerOnline ([this] { return threadShouldExit(); }); })
{
    setName ("nucleusFlavourVix");
    setComponentID ("nucleusFlavourVix");

    if (auto* lookAndFeel = TNLookAndFeel::getDefault())
        hintFont = lookAndFeel->labelFont;

    setSize (600, 400);
    // Every 40 ms is both the longest usual wait before a request is picked up and the polling
    // step for results; nothing else starts the thread.
    startTimer (40);
}

NucleusFlavourVix::~NucleusFlavourVix()
{
    stopTimer();

    // A running download sees the exit flag within about a second, a decode
    // within the decoder's caps; the margin is for a loaded machine.
    stopThread (20000);
}

void NucleusFlavourVix::requestAsset (juce::String asset)
{
    requestedAsset = asset;

    juce::String contentFolder, recipePath;
    // The listeners answer by filling the two strings. If none does, both stay empty and
    // findCoverFile yields no file.
    appListeners.call ([&] (AppListener& listener)
    {
        listener.getStoreValue ("allowed_folders", "content", contentFolder);
        listener.getCurrentRecipePath (recipePath);
    });

    CoverRequest request;
    request.asset = asset;
    request.coverFile = CoverFetcher::findCoverFile (contentFolder, recipePath);

    {
        // Number and request change together under the lock. With 4 the latest, this request
        // becomes 5, and a fetch still working on 4 turns stale at once. A waiting request that
        // the thread has not taken yet is overwritten, so only the newest is ever fetched.
        const juce::ScopedLock exchange (exchangeLock);
        request.generation = latestGeneration.load() + 1;
        latestGeneration = request.generation;
        pendingRequest = std::move (request);
    }

    // The old recipe's cover must not stay up as if it were this one's.
    currentImage = {};
    repaint();
}

void NucleusFlavourVix::setRecipeTexts (juce::String newChef, juce::String newTitle,
                                        juce::String newDescription, juce::String newInstructions)
{
    chef = newChef;
    title = newTitle;
    description = newDescription;
    instructions = newInstructions;
    repaint();
}

juce::String NucleusFlavourVix::getHintText() const
{
    if (instructions.isNotEmpty())
        return instructions;

    if (description.isNotEmpty())
        return description;

    return "Select a recipe from the top-left cookbook menu";
}

//==============================================================================
void NucleusFlavourVix::timerCallback()
{
    std::optional<Result> result;
    bool needsDownloader = false;

    {
        const juce::ScopedLock exchange (exchangeLock);
        // Only looked at here: run takes the request out itself, so it is not lost if the thread
        // cannot start on this tick.
        needsDownloader = pendingRequest.has_value();
        // Swapping with an empty optional hands each result over once and keeps the lock short.
        result.swap (finishedResult);
    }

    // A thread that is just ending is started again on a later tick.
    if (needsDownloader && ! isThreadRunning())
        startThread();

    // The number is checked again because a newer request may have come after run stored the
    // result. It changes on the message thread only, so it cannot move between this check and the
    // assignment. A null image is taken over too and leaves the view without a cover.
    if (result.has_value() && ! isStale (result->generation))
    {
        currentImage = result->image;
        repaint();
    }
}

void NucleusFlavourVix::run()
{
    while (! threadShouldExit())
    {
        std::optional<CoverRequest> request;

        {
            const juce::ScopedLock exchange (exchangeLock);
            request.swap (pendingRequest);
        }

        // An empty slot ends the thread. A request that arrives after this look stays in the slot
        // until a timer tick finds the thread stopped.
        if (! request.has_value())
            return;

        const auto generation = request->generation;
        // Called without the lock, so a long download never holds up requestAsset or the timer.
        // The check makes the fetch stop both for destruction and for a newer request.
        auto image = fetcher.fetch (*request, [this, generation] { return threadShouldExit() || isStale (generation); });

        // Held across check and store, so requestAsset cannot raise the number between the two.
        const juce::ScopedLock exchange (exchangeLock);

        if (! isStale (generation))
            finishedResult = Result { generation, std::move (image) };
    }
}

//==============================================================================
void NucleusFlavourVix::resized()
{
    layoutChanged();
}

void NucleusFlavourVix::paint (juce::Graphics& g)
{
    if (currentImage.isValid())
        paintCover (g);

    if (showHint)
        paintHint (g);
}

// Places the cover against the right margin. For a 600 by 400 view, a 1000 by 1000 picture and a
// larger display, fit is 0.4, m is 0.12 and k is 0.76, so s is 0.304: the picture is drawn 304
// pixels wide at x = 600 - 72 - 304 = 224, y = 48.
void NucleusFlavourVix::paintCover (juce::Graphics& g)
{
    const auto W = (double) getWidth(), H = (double) getHeight();
    const auto iw = (double) currentImage.getWidth(), ih = (double) currentImage.getHeight();
    const auto display = getDisplayArea();

    const auto sx = W / iw, sy = H / ih;
    const auto fit = juce::jmin (sx, sy);
    // Above 1 the height limits the picture and dw is cut down; below 1 the width does and dh is.
    // A view without height would divide by zero, hence the 1.
    const auto r = sy > 0.0 ? sx / sy : 1.0;

    // The margin grows by a tenth for every whole display the view spans.
    auto m = 0.0;

    if (fit > 0.0)
    {
        // Integer division on purpose: a view smaller than the display counts as 0, and the
        // smaller of the two counts decides.
        const auto heights = display.getHeight() > 0 ? getHeight() / display.getHeight() : 0;
        const auto widths = display.getWidth() > 0 ? getWidth() / display.getWidth() : 0;
        m = 0.12 + 0.1 * juce::jmin (heights, widths);
    }

    const auto k = 1.0 - 2.0 * m;
    const auto s = k * fit;
    const auto x = W - m * W - iw * s;
    const auto y = m * H;
    // Adding 1 before truncating takes a fraction up to the next pixel: 304.4 gives 305, and so
    // does 304 itself.
    const auto dw = (int) (k * W / juce::jmax (r, 1.0) + 1.0);
    const auto dh = (int) (k * H * juce::jmin (r, 1.0) + 1.0);
    const auto px = (int) x, py = (int) y;

    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 26), 24, {})
        .drawForRectangle (g, { px + 13, py + 1, max0 (dw + 24), max0 (dh + 24) });
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 128), 16, {})
        .drawForRectangle (g, { px + 5, py + 5, max0 (dw), max0 (dh) });

    // Painted over the shadows' middle, so a picture with transparent parts shows this colour
    // there and not the shadow.
    g.setColour (paletteColour (TNLookAndFeel::background));
    g.fillRect (px, py, max0 (dw), max0 (dh));

    // drawImageTransformed takes only its opacity from this colour, not its hue.
    g.setColour (paletteColour (TNLookAndFeel::text));
    // Scaling has to come before moving; the other way round the offset would shrink with the
    // picture.
    g.drawImageTransformed (currentImage, juce::AffineTransform::scale ((float) s).translated ((float) x, (float) y));

    g.setColour (paletteColour (TNLookAndFeel::secondary));
    g.drawRoundedRectangle (juce::Rectangle<int> (px, py, max0 (dw), max0 (dh)).toFloat(), 2.0f, (float) getFrameThickness());
}

double NucleusFlavourVix::getFrameThickness() const
{
    const auto display = getDisplayArea();
    // A 600 pixel view on a 1920 pixel display gives 10 * 600 / 1920 = 3.125; below 192 pixels the
    // minimum of 1 applies.
    return display.getWidth() > 0 ? juce::jmax (1.0, 10.0 * getWidth() / display.getWidth()) : 1.0;
}

juce::Rectangle<int> NucleusFlavourVix::getHintCard() const
{
    // A tenth of the view's width on every side, at most the 130 of a wide
    // window: a fixed inset leaves the first window's card too small to read.
    const auto inset = juce::jmin (maxHintInset, getWidth() / 10);
    // The width sets the inset for the height as well: 600 by 400 gives an inset of 60 and a card
    // of 480 by 280. A low, wide view would go negative, which max0 turns into an empty card.
    return { inset, inset, max0 (getWidth() - 2 * inset), max0 (getHeight() - 2 * inset) };
}

WrappedText NucleusFlavourVix::layoutHint() const
{
    // Whole words, and all of them: the text gets smaller rather than cut.
    return WrappedText::fit (getHintText(), hintFont, getHintCard().reduced (15).toFloat(), largestHintHeight, smallestHintHeight);
}

bool NucleusFlavourVix::isHintWhole() const
{
    return layoutHint().complete;
}

void NucleusFlavourVix::paintHint (juce::Graphics& g)
{
    const auto card = getHintCard();

    g.setColour (paletteColour (TNLookAndFeel::background).withAlpha ((juce::uint8) 178));
    g.fillRect (card);

    g.setColour (paletteColour (TNLookAndFeel::text));
    // The rectangle has to be the one layoutHint fitted the text to, or the lines would no longer
    // match their space.
    layoutHint().draw (g, hintFont, card.reduced (15).toFloat(), juce::Justification::centred);
}
