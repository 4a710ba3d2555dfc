#pragma once

#include <juce_core/juce_core.h>

/** How the main view drives the recipe cover view. Implemented by
    NucleusFlavourVix only; every operation has an empty default.
    Message thread only.
*/
class NucleusFlavourVixListener
{
public:
    virtual ~NucleusFlavourVixListener() = default;

    /** Called by the cover view's resize handler; does nothing. */
    virtual void layoutChanged() {}
    /** Queues a request for the recipe's cover image (an address, a path or empty). */
    virtual void requestAsset (juce::String /*asset*/) {}
    virtual void setRecipeTexts (juce::String /*chef*/, juce::String /*title*/,
                                 juce::String /*description*/, juce::String /*instructions*/) {}
};
