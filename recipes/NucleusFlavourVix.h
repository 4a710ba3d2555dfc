#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "recipes/NucleusFlavourVixListener.h"

/** The recipe cover view behind the item tree.

    This is the small form the main view needs until the cover view is
    built: it keeps the recipe's texts and the last requested asset, and
    while its hint flag is set it paints a hint card (the instructions, else
    the description, else a pointer to the cookbook). Cover images are not
    downloaded or shown yet.

    Message thread only.
*/
class NucleusFlavourVix : public juce::Component,
                          public NucleusFlavourVixListener
{
public:
    NucleusFlavourVix();
    ~NucleusFlavourVix() override;

    void requestAsset (juce::String asset) override             { requestedAsset = asset; }
    void setRecipeTexts (juce::String chef, juce::String title,
                         juce::String description, juce::String instructions) override;

    void setShowHint (bool shouldShow) noexcept                 { showHint = shouldShow; }
    bool isShowingHint() const noexcept                         { return showHint; }

    /** The text of the hint card. */
    juce::String getHintText() const;

    juce::String getRequestedAsset() const                      { return requestedAsset; }

    void paint (juce::Graphics&) override;
    void resized() override;

    ListenerArray<AppListener> appListeners;
    juce::Font regularFont, boldFont, labelFont;

private:
    juce::String chef, title, description, instructions, requestedAsset;
    bool showHint = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NucleusFlavourVix)
};
