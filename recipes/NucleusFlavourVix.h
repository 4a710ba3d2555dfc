#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "recipes/CoverFetcher.h"
#include "recipes/NucleusFlavourVixListener.h"
#include "ui/WrappedText.h"

#include <atomic>
#include <optional>

/** The recipe cover view behind the item tree: the selected recipe's cover
    at the top right and, while the hint flag is set, a hint card with the
    recipe's instructions (else its description, else a pointer to the
    cookbook).

    Each requestAsset makes a CoverRequest for the recipe selected at that
    moment and numbers it. The "downloader" thread works on the newest
    request only (CoverFetcher: stored cover, download or local copy, all
    through the safe decoder) and abandons a download once a newer request
    came; the timer shows a result only when it answers the newest request.
    A picture that arrives late for recipe A is therefore never shown while
    B is selected, nor stored in B's place.

    Threads: construction, the listener operations, the timer, paint and
    destruction on the message thread; run on the downloader thread, which
    the timer starts while a request waits and which ends when none is left.
    The pending request and the finished result pass between the two under
    one lock. appListeners is filled by the main view before the first
    request and only read afterwards, from both threads.
*/
class NucleusFlavourVix : public juce::Component,
                          public NucleusFlavourVixListener,
                          private juce::Thread,
                          private juce::Timer
{
public:
    NucleusFlavourVix();
    ~NucleusFlavourVix() override;

    void requestAsset (juce::String asset) override;
    void setRecipeTexts (juce::String chef, juce::String title,
                         juce::String description, juce::String instructions) override;

    void setShowHint (bool shouldShow) noexcept                 { showHint = shouldShow; }
    bool isShowingHint() const noexcept                         { return showHint; }

    /** The text of the hint card. */
    juce::String getHintText() const;

    /** The hint card's text, as it is laid out at the view's size. */
    WrappedText layoutHint() const;

    /** Whether the hint card shows the whole text at the view's size (a
        longer one ends in "…" at the smallest height). */
    bool isHintWhole() const;

    /** The card behind the hint text. */
    juce::Rectangle<int> getHintCard() const;

    /** Font heights the hint text is drawn at: the largest at which all of it
        fits, and no smaller than the instruction stays easy to read. */
    static constexpr float largestHintHeight = 22.0f, smallestHintHeight = 16.0f;
    static constexpr int maxHintInset = 130;

    /** The asset text of the last request. */
    juce::String getRequestedAsset() const                      { return requestedAsset; }

    /** The width of the line around the cover: it grows with the view's share
        of the main display's width (one pixel without a display), and half of
        it lies over the cover's edge. */
    double getFrameThickness() const;

    /** The cover being drawn; null when there is none. */
    juce::Image getCurrentImage() const                         { return currentImage; }

    void paint (juce::Graphics&) override;
    void resized() override;

    ListenerArray<AppListener> appListeners;

private:
    struct Result
    {
        int generation = 0;
        juce::Image image;
    };

    void run() override;
    void timerCallback() override;
    bool isStale (int generation) const noexcept                { return latestGeneration.load() != generation; }
    void paintCover (juce::Graphics&);
    void paintHint (juce::Graphics&);

    CoverFetcher fetcher;
    juce::CriticalSection exchangeLock;
    std::optional<CoverRequest> pendingRequest;     // guarded by exchangeLock
    std::optional<Result> finishedResult;           // guarded by exchangeLock
    std::atomic<int> latestGeneration { 0 };

    juce::Image currentImage;
    juce::String chef, title, description, instructions, requestedAsset;
    juce::Font hintFont;
    bool showHint = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NucleusFlavourVix)
};
