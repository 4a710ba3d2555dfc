#pragma once

#include "ui/ValueTreeItem.h"
#include "ui/WrappedText.h"

/** The row of one item in the main view's item tree: a card with the item's
    icon glyph, its group badge, its file name (cross-fading to the full path
    while the mouse rests on it, the status staying beside it) and the status
    a recipe set. It turns presses
    into the tree's selection rules, starts row drags, forwards the wheel to
    the tree and opens the command menu on the right button.

    Threads: message thread only (the tree view creates, owns and deletes it).
*/
class ValueTreeItem::TreeItemComponent : public juce::Component,
                                         public juce::Timer,
                                         public juce::SettableTooltipClient
{
public:
    explicit TreeItemComponent (ValueTreeItem& itemToShow);
    ~TreeItemComponent() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;
    /** "file_tooltip" when it is a text; else the status, when the row could not show all of it. */
    juce::String getTooltip() override;

    int getHoverStep() const noexcept       { return hoverStep; }

    /** How far the name has faded into the full path: 0 at rest, 1 after a full hover. */
    float getHoverFraction() const noexcept { return hoverFraction (hoverStep); }
    static float hoverFraction (int step) noexcept;

    /** What the row writes for an "idpath": the file name (with " (n)" for
        later copies of a file) and the folder it lies in. */
    struct RowTexts
    {
        juce::String name, folder;
    };

    static RowTexts makeRowTexts (const juce::String& idPath);

    /** The colour "file_icon_color" names: ARGB read as hexadecimal, accent when void or undefined. */
    static juce::Colour readIconColour (const juce::var& value, juce::Colour accent);

    static constexpr int hoverSteps = 8;
    static constexpr float hoverDelay = 0.45f;

    /** Where a row of this size writes its status text. */
    static juce::Rectangle<float> statusArea (int width, int height) noexcept;

    /** How far the status text ends before the row's end: the card's own 8
        and 12 inside the card, so that no text touches its edge. */
    static constexpr int statusEndMargin = 20;

    /** Font heights the status is drawn at: the largest at which it fits its
        two lines, never below a height still easy to read (what does not fit
        then ends in "…" and is read whole in the tooltip). */
    static constexpr float largestStatusHeight = 20.0f, smallestStatusHeight = 16.0f;

    /** The text, or when it is wider than width at the font, "…" and as
        much of its end as fits. */
    static juce::String endThatFits (const juce::String& text, const juce::Font& font, float width);

private:
    void showCommandMenu();
    WrappedText fitStatus (const juce::String& status) const;

    ValueTreeItem& item;
    bool hovered = false;
    int hoverStep = 0;
    bool menuShownOnPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TreeItemComponent)
};
