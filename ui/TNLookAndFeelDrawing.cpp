// The look and feel's own drawing, by component. Message thread only.

#include "ui/TNLookAndFeel.h"

#include "app/IconGlyphTable.h"
#include "ui/WrappedText.h"

#include <cmath>

namespace
{
    // Shared by buttonGround, which gives these two buttons no overlay, and chooseButtonFace,
    // which gives them glyphs scaled to the button. A renamed component would lose both.
    const juce::String onlineRecipesButtonName ("onlineRecipesButton");
    const juce::String filterMenuButtonName ("filtermenuButton");

    float enabledAlpha (const juce::Component& c, float disabled) noexcept   { return c.isEnabled() ? 1.0f : disabled; }
}

//==============================================================================
TNLookAndFeel::ButtonGround TNLookAndFeel::buttonGround (const juce::Button& button, bool isHighlighted, bool isDown) const
{
    // The colours come from the button rather than from the caller, so drawButtonBackground and
    // drawButtonText can both ask for the ground and get the same answer for the same state.
    const auto toggled = button.getToggleState();
    const auto c0 = button.findColour (toggled ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);

    ButtonGround ground;
    // Keyboard focus shows as stronger saturation. Even an enabled button is slightly translucent,
    // so what lies behind it tints the fill.
    ground.fill = c0.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                    .withMultipliedAlpha (button.isEnabled() ? 0.9f : 0.5f);

    // A fully transparent fill is left alone: contrasting would lay a black or white veil over
    // nothing and make an invisible button visible. Being pressed wins over being hovered.
    if ((isDown || isHighlighted) && ground.fill.getAlpha() != 0)
        ground.fill = ground.fill.contrasting (isDown ? 0.2f : 0.1f);

    // Tested on the colour before fading, so a button without a fill gets no base. drawButtonText
    // takes a transparent base as the sign that it has no known ground to measure contrast
    // against.
    if (! button.isEnabled() && c0.getAlpha() != 0)
        ground.base = getPaletteColour (panel).withAlpha ((juce::uint8) 0xff);

    const auto name = button.getName();

    // Hovering adds the veil only where there is no fill to contrast; a toggled button gets it
    // with any fill. The online recipes button shows its toggled state by the glyph's colour
    // instead.
    if (((isHighlighted && c0.getAlpha() == 0) || toggled) && name != onlineRecipesButtonName && name != filterMenuButtonName)
        ground.overlay = getPaletteColour (secondary).withAlpha ((juce::uint8) 0x4c);

    return ground;
}

// The colour handed in by the framework is ignored in favour of buttonGround. The layers go down
// as base, fill, overlay, and drawButtonText blends them in that same order to learn what its text
// stands on, so a change of order belongs in both.
void TNLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool isHighlighted, bool isDown)
{
    const auto W = button.getWidth(), H = button.getHeight();

    // The fill below is one pixel smaller than the button each way, so at a size of one or less it
    // would have no area.
    if (W - 1 <= 0 || H - 1 <= 0)
        return;

    const auto ground = buttonGround (button, isHighlighted, isDown);

    if (! ground.base.isTransparent())
    {
        g.setColour (ground.base);
        g.fillRect (0, 0, W, H);
    }

    g.setColour (ground.fill);
    // Inset by half a pixel on every side, so the outermost pixels are only half covered and the
    // edge looks softer than the full-size base and overlay.
    g.fillRect (juce::Rectangle<float> (0.5f, 0.5f, (float) (W - 1), (float) (H - 1)));

    if (! ground.overlay.isTransparent())
    {
        g.setColour (ground.overlay);
        g.fillRect (0, 0, W, H);
    }
}

// Depends on its arguments alone and draws nothing. Names are tested before the text
// "INTERNAL_PropAddNew", so a button with a known name keeps its own glyph whatever it says.
TNLookAndFeel::ButtonFace TNLookAndFeel::chooseButtonFace (const juce::String& name, const juce::String& text,
                                                           int W, int H, bool toggled, juce::Colour t)
{
    using P = ButtonFace::Placement;
    // Starts as a plain text face with no glyph and no caption; a button that matches no case
    // below is returned like this.
    ButtonFace face;

    // Takes an absolute position, so the caller has to do the centring.
    const auto at = [&] (const juce::String& glyph, float size, juce::Point<int> topLeft)
    {
        face.placement = P::at;
        face.glyph = glyph;
        face.size = size;
        face.colour = t;
        face.topLeft = topLeft;
    };

    const auto centred = [&] (const juce::String& glyph, float size)
    {
        face.placement = P::centred;
        face.glyph = glyph;
        face.size = size;
        face.colour = t;
        face.area = { 0, 0, W, H };
    };

    // Leaves four pixels free on each side and takes its own colour, since these glyphs do not
    // follow the button's text colour.
    const auto cookbookGlyph = [&] (const juce::String& glyph, float size, juce::Colour colour)
    {
        face.placement = P::centredAtScale;
        face.glyph = glyph;
        face.size = size;
        face.colour = colour;
        face.area = { 4, 4, W - 8, H - 8 };
    };

    // The menu, config and about glyphs further down are H - 12 in size with six pixels above.
    // Their x of (W - H + 12) / 2 centres them: a button of 50 by 40 gives size 28 at x 11.
    if (name == "startButton" || name == "cancelButton")
    {
        const auto start = name == "startButton";
        // Raised by 8 to make room for the caption. In a button of 80 by 60 the glyph is placed at
        // (30, 12) and its 20 pixels end at 32, while drawButtonText starts the caption at 37.
        at (start ? Glyphs::Play : Glyphs::Stop, 20.0f, { (W - 20) / 2, (H - 20) / 2 - 8 });
        // The cancel button's own text is not shown; it only selects the caption, and the match
        // with "abort" is case-sensitive.
        face.caption = start ? "Run" : (text == "abort" ? "Abort" : "Cancel");
    }
    else if (name == onlineRecipesButtonName)
        cookbookGlyph (Glyphs::Cloud, (float) (H - 16), toggled ? juce::Colour (0xff668cf4) : juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    else if (name == filterMenuButtonName)
        cookbookGlyph (Glyphs::Search, (float) (H - 8), juce::Colour (0xff000000));
    else if (name == "menuButton")
        at (Glyphs::EllipsisV, (float) (H - 12), { (W - H + 12) / 2, 6 });
    else if (name == "configButton")
        at (Glyphs::Wrench, (float) (H - 12), { (W - H + 12) / 2, 6 });
    else if (name == "aboutButton")
        at (Glyphs::QuestionCircleO, (float) (H - 12), { (W - H + 12) / 2, 6 });
    else if (name == "FilePropShow" || name == fileBrowseButtonName)
        centred (Glyphs::FolderOpen, 16.0f);
    else if (name == "FilePropRemove")
        centred (Glyphs::Remove, 16.0f);
    else if (name == "cookbookButton")
        centred (Glyphs::Bars, 18.0f);
    else if (text == "INTERNAL_PropAddNew")
        centred (Glyphs::Plus, 16.0f);

    return face;
}

float TNLookAndFeel::fitButtonTextHeight (int textWidth, int buttonWidth)
{
    // At exactly 15 pixels the quotient is infinite and the cap applies;
    // below it the quotient turns negative and the floor applies.
    const auto share = (float) (textWidth - 15) / (float) buttonWidth;
    // A height of 30 divided by the share, held between 10 and 22. A text 215 wide in a button 100
    // wide has a share of 2 and gets height 15; one 75 wide has a share of 0.6, which asks for 50
    // and gets 22.
    return juce::jmin (22.0f, juce::jmax (10.0f, 25.0f / share * 1.2f));
}

// Ignores hover and press. The colour chosen first stays in the context for the button's text and
// also for the caption at the end, so steps in between must not leave it changed.
void TNLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (labelFont);

    const auto toggled = button.getToggleState();
    const auto t = button.findColour (toggled ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    g.setColour (t.withMultipliedAlpha (enabledAlpha (button, 0.5f)));

    const auto W = button.getWidth(), H = button.getHeight();
    // Gets the text colour before fading, which is why a glyph is not dimmed along with the text.
    auto face = chooseButtonFace (button.getName(), button.getButtonText(), W, H, toggled, t);

    // A disabled button's text fades and its glyph keeps its colour, but
    // neither sinks below what the eye still reads on the ground it stands on.
    if (const auto ground = buttonGround (button, false, false); ! ground.base.isTransparent())
    {
        // The base is opaque, so the blend is too, and it can serve as the background of a
        // contrast check.
        const auto painted = ground.base.overlaidWith (ground.fill).overlaidWith (ground.overlay);
        // The faded text is first blended into the ground, because contrastRatio ignores alpha and
        // would otherwise judge the colour at full strength.
        g.setColour (readableOn (painted.overlaidWith (t.withMultipliedAlpha (0.5f)), painted, disabledControlContrast));
        face.colour = readableOn (face.colour, painted, disabledControlContrast);
    }

    using P = ButtonFace::Placement;

    // Images are drawn at the context's opacity: a glyph keeps its own colour,
    // even on a disabled button.
    if (face.placement != P::text)
    {
        // The caption is drawn after this block. Without the saved state the full opacity set for
        // the glyph would carry over and undo the caption's fading.
        juce::Graphics::ScopedSaveState glyphState (g);
        g.setOpacity (1.0f);

        if (face.placement == P::at)
            iconFont->drawAt (g, face.glyph, face.size, face.colour, face.topLeft);
        else if (face.placement == P::centred)
            iconFont->drawCentred (g, face.glyph, face.size, face.colour, face.area);
        else
            iconFont->drawCentredAtScale (g, face.glyph, face.size, face.colour, face.area, 1.0f);
    }
    else
    {
        const auto text = button.getButtonText();
        // Measured with labelFont at its stored height of 25, the height fitButtonTextHeight
        // counts from, and rounded up so that a fraction of a pixel is not lost.
        const auto textWidth = (int) std::ceil (labelFont.getStringWidthFloat (text));
        g.setFont (labelFont.withHeight (fitButtonTextHeight (textWidth, W)));
        // Keeps a margin of five per cent on each side, on one line. The minimum scale of 1.0
        // forbids squeezing the letters together.
        g.drawFittedText (text, (int) (0.05f * (float) W), (int) (0.05f * (float) H), (int) (0.9f * (float) W), (int) (0.9f * (float) H),
                          juce::Justification::centred, 1, 1.0f);
    }

    if (face.caption.isNotEmpty())
    {
        g.setFont (labelFont.withHeight (18.0f));
        // Starts seven pixels below the middle. The run and cancel glyphs end two pixels below it,
        // which leaves a gap of five. Aligned to the top, so the gap does not depend on the
        // button's height.
        g.drawFittedText (face.caption, 0, H / 2 + 7, W, H / 2, juce::Justification::centredTop, 1, 1.0f);
    }
}

// The state flags other than ticked are ignored; whether the box is enabled is read from the
// component itself.
void TNLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                 bool ticked, bool, bool, bool)
{
    const auto alpha = enabledAlpha (component, 0.5f);
    const juce::Rectangle<float> box (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f);

    g.setColour (juce::Colours::white);
    // The white stays at full strength when disabled; only the outline and the tick fade.
    g.fillRect (box);

    g.setColour (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0xcc).withMultipliedAlpha (alpha));
    g.drawRect (box, 1.0f);

    if (ticked)
    {
        const auto tick = getTickShape (0.8f * w);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xe6).withMultipliedAlpha (alpha));
        // Offsets the tick to suit the box by eye rather than by measuring the path: for a box 20
        // by 20 it moves to x - 5 and about y + 0.3. A change of the tick's size needs new
        // offsets.
        g.fillPath (tick, juce::AffineTransform::translation (x - w / 2.0f + 5.0f, y + h / 6.0f - 3.0f));
    }
}

//==============================================================================
void TNLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A read-only or disabled editor paints no ground, so its parent shows through and it reads as
    // plain text.
    if (editor.isReadOnly() || ! editor.isEnabled())
        return;

    g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
    g.setColour (editor.findColour (juce::TextEditor::shadowColourId));
    // Shading on the top and left edges only makes the field look sunken.
    g.drawLine (0.0f, 0.0f, (float) width, 0.0f);
    g.drawLine (0.0f, 0.0f, 0.0f, (float) height);
}

void TNLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The outline marks the editor that takes typing. Passing true counts focus held by a child
    // component as the editor's own.
    if (! editor.isEnabled() || ! editor.hasKeyboardFocus (true) || editor.isReadOnly())
        return;

    g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
    g.drawRect (0, 0, width, height, 2);
    g.setOpacity (1.0f);

    const auto shadow = editor.findColour (juce::TextEditor::shadowColourId).withMultipliedAlpha (0.75f);
    // Two pixels taller than the editor, so only two of the lower edge's four rows fall inside it
    // and the shade is thinner there than at the top.
    drawBevel (g, 0, 0, width, height + 2, 4, shadow, shadow);
}

void TNLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                              juce::Colour backgroundColour, bool isOpen, bool isMouseOver)
{
    // drawPropertyPanelSectionHeader draws its open and closed box through this too, so a change
    // here shows in property panels as well as in trees.
    juce::LookAndFeel_V3::drawTreeviewPlusMinusBox (g, area, backgroundColour, isOpen, isMouseOver);
}

//==============================================================================
void TNLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                  const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));

    int iconSpaceUsed = 0;
    const int iconWidth = 80;
    // At most 130, and smaller for a low window.
    int iconSize = juce::jmin (iconWidth + 50, alert.getHeight() + 20);

    // Fields or a third button take up room below the text, so the icon is tied to the text's
    // height: with 40 pixels of text it shrinks from 130 to 90.
    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        iconSize = juce::jmin (iconSize, textArea.getHeight() + 50);

    // The division by -10 gives a negative origin, so the icon hangs over the top left corner and
    // is cut there. A size of 130 starts at -13 and ends at 117.
    const juce::Rectangle<int> iconRect (iconSize / -10, iconSize / -10, iconSize, iconSize);
    const auto type = alert.getAlertType();

    if (type != juce::MessageBoxIconType::NoIcon)
    {
        juce::Path icon;
        // Neither this nor the character has a starting value, so each branch must set both. The
        // colours carry a low alpha, which keeps so large an icon pale.
        juce::uint32 colour;
        char character;

        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            colour = 0x55ff5555;
            character = '!';
            icon.addTriangle ((float) iconRect.getX() + (float) iconRect.getWidth() * 0.5f, (float) iconRect.getY(),
                              (float) iconRect.getRight(), (float) iconRect.getBottom(),
                              (float) iconRect.getX(), (float) iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            // Every type that is neither a warning nor an information box gets the question mark.
            const auto info = type == juce::MessageBoxIconType::InfoIcon;
            colour = info ? 0x605555ff : 0x404496f2;
            character = info ? 'i' : '?';
            icon.addEllipse (iconRect.toFloat());
        }

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (juce::Font ((float) iconRect.getHeight() * 0.9f, juce::Font::bold),
                              juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                              (float) iconRect.getX(), (float) iconRect.getY(),
                              (float) iconRect.getWidth(), (float) iconRect.getHeight(),
                              juce::Justification::centred, false);
        // Adds the letter's outline to the same path as the shape around it.
        glyphs.createPath (icon);

        // With even-odd filling the letter, lying inside the shape, becomes a hole that the
        // background shows through. Non-zero winding could fill it in and hide it.
        icon.setUsingNonZeroWinding (false);
        g.setColour (juce::Colour (colour));
        g.fillPath (icon);

        // Less than the icon's full width, so the text may run over its pale edge. The text is
        // drawn afterwards and stays on top.
        iconSpaceUsed = iconWidth;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // What is added to the left edge is taken off the width, so the right edge stays where the
    // window laid it out.
    textLayout.draw (g, juce::Rectangle<int> (textArea.getX() + iconSpaceUsed, textArea.getY(),
                                              textArea.getWidth() - iconSpaceUsed, textArea.getHeight()).toFloat());

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight());
}

void TNLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                       bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                       const juce::String& text, const juce::String& shortcutKeyText,
                                       const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The base class takes its font from getPopupMenuFont.
    juce::LookAndFeel_V2::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                             text, shortcutKeyText, icon, textColour);
}

juce::Font TNLookAndFeel::getPopupMenuFont()
{
    return juce::Font (18.0f);
}

juce::Button* TNLookAndFeel::createFilenameComponentBrowseButton (const juce::String& text)
{
    // The name is what makes chooseButtonFace pick the folder glyph. The second argument is the
    // tooltip, where "..." would say nothing.
    auto* button = new juce::TextButton (fileBrowseButtonName, text == "..." ? juce::String ("Browse") : text);
    // A new button starts with its name as its text, so the given text has to be put back. It is
    // not painted, as the glyph takes its place. The caller owns the button.
    button->setButtonText (text);
    return button;
}

//==============================================================================
void TNLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While a label is edited its editor shows the text; drawing it here as well would put one
    // over the other.
    if (! label.isBeingEdited())
    {
        const auto alpha = enabledAlpha (label, 0.5f);
        const auto text = WrappedText::bounded (label.getText());
        // Counts the line breaks already in the text; lines that come from wrapping are left to
        // the fit below.
        const auto lines = 1 + text.retainCharacters ("\n").length();
        const auto height = juce::jlimit (smallestLabelHeight, largestLabelHeight, (float) label.getHeight() / (float) lines);

        // Whole words, on as many lines as the label holds, smaller down to a
        // size still easy to read where they would not fit ("file:" in a
        // chooser's narrow label); only then cut.
        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
        // Starts at the height just found and may go down to the smallest. When that height is
        // already 12 there is nothing left to shrink.
        const auto fitted = WrappedText::fit (text, labelFont, textArea, height, smallestLabelHeight);

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        fitted.draw (g, labelFont, textArea, label.getJustificationType());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void TNLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float minSliderPos, float maxSliderPos,
                                      const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    // Bar styles show the value as a filled area from the left, or from the bottom when vertical,
    // and have neither track nor thumb.
    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        const auto value = style == juce::Slider::LinearBarVertical
                             ? juce::Rectangle<float> ((float) x, sliderPos, (float) width, (float) height + 1.0f - sliderPos)
                             : juce::Rectangle<float> ((float) x, (float) y, sliderPos - (float) x, (float) height);

        // Bars borrow the rotary fill colour, which applyPalette sets to the accent. Disabled bars
        // lose saturation rather than opacity.
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId)
                       .withMultipliedSaturation (slider.isEnabled() ? 1.0f : 0.5f)
                       .withMultipliedAlpha (0.8f));
        g.fillRect (value);
        // The outline grows with the shorter side: 20 pixels give 0.9, and from about 33 pixels on
        // it stays at 1.5.
        g.drawRect (slider.getLocalBounds().toFloat(), juce::jmin (15.0f, (float) juce::jmin (width, height) * 0.45f) * 0.1f);
        return;
    }

    // Track first, since the thumb has to cover it.
    drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void TNLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float minSliderPos, float maxSliderPos,
                                                const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    juce::LookAndFeel_V3::drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void TNLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                      juce::Slider& slider)
{
    juce::LookAndFeel_V2::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider);
}

void TNLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float minSliderPos, float maxSliderPos,
                                           const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The round thumb below knows a single position. Styles with a minimum and a maximum thumb
    // need the other two positions as well, so they go to the base class.
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical)
    {
        juce::LookAndFeel_V2::drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // Two pixels less than the radius the look and feel reports for a thumb: a reported 9 makes a
    // knob 14 across.
    const auto radius = (float) (getSliderThumbRadius (slider) - 2);
    const auto enabled = slider.isEnabled();
    // Focus counts even on a disabled slider, the mouse only on an enabled one, so a disabled
    // slider does not light up under the pointer.
    const auto active = slider.hasKeyboardFocus (false)
                         || (enabled && (slider.isMouseOverOrDragging() || slider.isMouseButtonDown()));

    const auto knob = slider.findColour (juce::Slider::thumbColourId)
                        .withMultipliedSaturation (active ? 1.3f : 0.9f)
                        .withMultipliedAlpha (enabled ? 1.0f : 0.7f);

    // The slider position runs along the direction of travel; across it the knob sits in the
    // middle.
    const auto centre = style == juce::Slider::LinearVertical
                          ? juce::Point<float> ((float) x + (float) width * 0.5f, sliderPos)
                          : juce::Point<float> (sliderPos, (float) y + (float) height * 0.5f);

    drawRoundThumb (g, centre.x - radius, centre.y - radius, radius * 2.0f, knob, enabled ? 0.8f : 0.3f);
}

void TNLookAndFeel::drawRoundThumb (juce::Graphics& g, float x, float y, float diameter, juce::Colour colour, float thickness)
{
    // A stroke lies half on each side of its path, so the ellipse is drawn in by half the
    // thickness. A diameter of 14 with a stroke of 0.8 gives an ellipse of 13.2, and the stroke
    // ends exactly at 14.
    const auto half = thickness * 0.5f;
    juce::Path ellipse;
    ellipse.addEllipse (x + half, y + half, diameter - thickness, diameter - thickness);

    // The shadow has to come first, so that the fill covers all of it but the rim.
    juce::DropShadow (juce::Colours::black, 1, {}).drawForPath (g, ellipse);

    g.setColour (colour);
    g.fillPath (ellipse);

    g.setColour (colour.brighter (0.4f));
    g.strokePath (ellipse, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
void TNLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                int titleSpaceX, int titleSpaceW,
                                                const juce::Image* icon, bool drawTitleTextOnLeft)
{
    const auto isActive = window.isActiveWindow();

    // The gradient starts at half height, so the upper half is one even colour.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xfff3f3f3), (float) (h / 2),
                                                       juce::Colour (0xfff5f5f5), (float) h));
    g.fillAll();

    const juce::Font font ((float) h * 0.65f, juce::Font::bold);
    g.setFont (font);

    auto textW = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    int iconW = 0, iconH = 0;

    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        // Keeps the icon's proportions and adds a gap of four pixels: an icon of 64 by 32 at a
        // font height of 20 takes 44. The height test above also guards this division.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    // From here until the icon is drawn, textW covers icon and text together, so they are centred
    // and cut as one block.
    textW = juce::jmin (titleSpaceW, textW + iconW);
    // Centred on the whole window, not on the title space, and then kept off the buttons. With w
    // 400, a block of 100 and a space of 200 from x 10, it would start at 150 and end at 250; the
    // next step moves it back to 110.
    auto textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);

    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (icon != nullptr && icon->getHeight() > 0)
    {
        g.setOpacity (isActive ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        // What remains of the width belongs to the text alone, so an icon in a narrow window
        // shortens the title.
        textX += iconW;
        textW -= iconW;
    }

    // A title colour set on the window or on this look and feel wins. Otherwise one is made from
    // the background, weaker when the window is inactive.
    if (window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId))
        g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    else
        g.setColour (window.findColour (juce::ResizableWindow::backgroundColourId).contrasting (isActive ? 0.7f : 0.4f));

    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

// The shapes are drawn in a unit square, since paintButton scales them to the button. Each button
// gets the same shape for both states, so toggling does not change its glyph. The caller owns what
// is returned, and an unknown type gives nullptr.
juce::Button* TNLookAndFeel::createDocumentWindowButton (int buttonType)
{
    juce::Path shape;

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.35f);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.35f);
        return new OSXWindowButton ("close", juce::Colour (0xffff5d56), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);
        return new OSXWindowButton ("minimise", juce::Colour (0xffffbd35), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        // Two triangles in opposite corners with a diagonal gap between them.
        shape.addTriangle (0.0f, 0.2f, 0.0f, 1.0f, 0.8f, 1.0f);
        shape.addTriangle (0.2f, 0.0f, 1.0f, 0.0f, 1.0f, 0.8f);
        return new OSXWindowButton ("maximise", juce::Colour (0xff00cc4b), shape, shape);
    }

    return nullptr;
}

TNLookAndFeel::OSXWindowButton::OSXWindowButton (const juce::String& name, juce::Colour fill,
                                                 const juce::Path& normal, const juce::Path& toggled)
    : juce::Button (name), colour (fill), normalShape (normal), toggledShape (toggled)
{
}

void TNLookAndFeel::OSXWindowButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    // Zero unless hovered, which leaves the bare circle. With the 0.6 applied further down, the
    // glyph stands at 0.48 under the mouse and 0.6 when pressed, and at half of that when
    // disabled.
    auto alpha = isHighlighted ? (isDown ? 1.0f : 0.8f) : 0.0f;

    if (! isEnabled())
        alpha *= 0.5f;

    const auto W = (float) getWidth(), H = (float) getHeight();
    // The circle does not grow past 12 pixels however large the button is; the glyph inside it
    // stops at 7.
    const auto d = juce::jmin (W, H, 12.0f);
    const juce::Rectangle<float> circle ((W - d) / 2.0f, (H - d) / 2.0f, d, d);

    g.setColour (colour.withBrightness (0.2f));
    g.drawEllipse (circle.reduced (0.5f), 1.0f);

    g.setColour (colour);
    g.fillEllipse (circle);

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    const auto side = juce::jmin (W, H, 7.0f);
    const auto glyphArea = juce::Rectangle<float> (side, side).withCentre (circle.getCentre());

    g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, 0.6f * alpha)));
    g.fillPath (shape, shape.getTransformToScaleToFit (glyphArea, true));
}

//==============================================================================
juce::TextLayout TNLookAndFeel::layoutTooltip (const juce::String& text, juce::Colour colour)
{
    // Used for measuring and for drawing, so the window and its text cannot disagree about line
    // breaks. The colour has no effect on the size.
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (WrappedText::bounded (text), juce::Font (15.0f, juce::Font::bold), colour);

    juce::TextLayout layout;
    // Lines may be up to 500 wide, and balancing them avoids a last line with a single word.
    layout.createLayoutWithBalancedLineLengths (s, 500.0f);
    return layout;
}

juce::Rectangle<int> TNLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText, juce::Colours::black);
    const auto tw = (int) layout.getWidth(), th = (int) layout.getHeight();

    // The tip opens toward the middle of the parent area. With a parent 1000 wide from 0, the
    // pointer at 800 and a text 200 wide, the box runs from 560 to 780; with the pointer at 100 it
    // starts at 120. Either way it stays 20 pixels clear.
    const auto ax = screenPos.x > parentArea.getCentreX() ? screenPos.x - (tw + 30) : screenPos.x + 30;
    const auto ay = screenPos.y > parentArea.getCentreY() ? screenPos.y - (th + 15) : screenPos.y + 15;

    // Ten pixels of padding on each side, which drawTooltip relies on. Near an edge the box is
    // moved back inside the parent.
    return juce::Rectangle<int> (ax - 10, ay - 10, tw + 20, th + 20).constrainedWithin (parentArea);
}

void TNLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (getPaletteColour (background));
    // The role is qualified because the parameter named text hides it.
    g.setColour (getPaletteColour (PaletteRole::text));
    g.drawRect (0, 0, width, height, 1);
    // Takes the side padding off but keeps the full height; the layout's justification centres the
    // text vertically.
    layoutTooltip (text, getPaletteColour (PaletteRole::text)).draw (g, { 10.0f, 0.0f, (float) (width - 20), (float) height });
}

//==============================================================================
void TNLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width, int height)
{
    // For a height of 40 the box's cell is 30 with a margin of 5, the box itself is 20 at (10,
    // 10), and the title starts at 42.
    const auto b = (float) height * 0.75f;
    const auto i = ((float) height - b) / 2.0f;
    // A very low header would make the side negative; it becomes zero instead.
    const auto side = juce::jmax (0.0f, b - 10.0f);

    drawTreeviewPlusMinusBox (g, { i + 5.0f, i + 5.0f, side, side }, juce::Colours::white, isOpen, false);

    const auto textX = (int) (2.0f * i + b + 2.0f);
    g.setColour (getPaletteColour (PaletteRole::text));
    g.setFont (juce::Font (16.0f));
    g.drawText (name, textX, 0, width - textX - 4, height, juce::Justification::centredLeft, true);
}

void TNLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int width, int height, juce::PropertyComponent& component)
{
    juce::LookAndFeel_V2::drawPropertyComponentBackground (g, width, height, component);
}

void TNLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int height, juce::PropertyComponent& component)
{
    g.setColour (component.findColour (juce::PropertyComponent::labelTextColourId).withMultipliedAlpha (enabledAlpha (component, 0.6f)));
    g.setFont (labelFont.withHeight ((float) juce::jmin (height, 18)));

    // The label gets what the content leaves on the left, from x 8 to the content's edge, so
    // moving the content also resizes the label.
    const auto r = getPropertyComponentContentPosition (component);
    g.drawFittedText (component.getName(), 8, r.getY(), r.getX() - 8, r.getHeight(), juce::Justification::centredLeft, 2);
}

juce::Rectangle<int> TNLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& component)
{
    return juce::LookAndFeel_V2::getPropertyComponentContentPosition (component);
}

int TNLookAndFeel::getPropertyPanelSectionHeaderHeight (const juce::String& sectionTitle)
{
    // A section without a title takes no space for a header.
    return sectionTitle.isEmpty() ? 0 : 40;
}

void TNLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto W = header.getWidth(), H = header.getHeight();

    g.fillAll (juce::Colours::white);
    // Even down to a quarter of the height, and shaded from there to the bottom.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xfff3f3f3), (float) H / 4.0f,
                                                       juce::Colour (0xfff6f8f9), (float) H));
    g.fillAll();

    g.setColour (juce::Colour (0x33000000));
    g.fillRect (0, H - 1, W, 1);

    // Visible columns only, each closed by a line one pixel wide at its right edge, in the same
    // translucent black as the bottom line.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).removeFromRight (1));
}

void TNLookAndFeel::drawConcertinaPanelHeader (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                               juce::ConcertinaPanel&, juce::Component& panel)
{
    g.setColour (getPaletteColour (background));
    g.fillRect (area);

    g.setColour (getPaletteColour (PaletteRole::text));
    // At most 19.8 high however tall the header is, and a tenth smaller than a low one.
    g.setFont (labelFont.withHeight (juce::jmin ((float) area.getHeight(), 22.0f) * 0.9f));
    g.drawFittedText (panel.getName(), area.getX() + 4, area.getY(), area.getWidth() - 6, area.getHeight(),
                      juce::Justification::centredLeft, 1);
}

//==============================================================================
void TNLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                     double progress, const juce::String& text)
{
    // A square bar becomes a spinner, which is not given the progress and therefore turns the same
    // way at any value.
    if (width == height)
        drawCircularProgress (g, bar, width, height, text);
    else
        drawLinearProgress (g, width, height, progress, text);
}

void TNLookAndFeel::drawLinearProgress (juce::Graphics& g, int width, int height, double progress, const juce::String& text)
{
    const auto back = getPaletteColour (background);
    const auto fore = getPaletteColour (secondary);
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
    const auto corner = (float) height / 2.0f;

    g.setColour (back);
    g.fillRoundedRectangle (bounds, corner);

    // A value outside 0 to 1 means the amount is unknown and shows moving stripes. NaN fails both
    // comparisons and ends up there too.
    if (progress >= 0.0 && progress <= 1.0)
    {
        juce::Path outline;
        outline.addRoundedRectangle (bounds, corner);

        juce::Graphics::ScopedSaveState saved (g);
        // Near zero the filled part is narrower than its own rounded ends: 0.05 of a bar 200 by 20
        // is 10 wide. The clip keeps it inside the bar's outline, and the saved state lifts the
        // clip again before the text is drawn.
        g.reduceClipRegion (outline);
        g.setColour (fore);
        g.fillRoundedRectangle (bounds.withWidth ((float) (progress * width)), corner);
    }
    else if (width > 0 && height > 0)
    {
        const auto stripe = 2 * height;
        // Moves one pixel every 15 ms and wraps after one full stripe, where the pattern repeats,
        // so no jump shows. At height 20 that is 40 steps, or 600 ms. A height of zero would
        // divide by zero here, hence the check above.
        const auto offset = (int) ((juce::Time::getMillisecondCounter() / 15) % (juce::uint32) stripe);

        juce::Path stripes;

        // Each stripe leans to the left and fills half of its period. The loop begins left of the
        // bar and runs one period past its right end, so both ends stay covered while the pattern
        // moves.
        for (auto x = (float) -offset; x < (float) (width + stripe); x += (float) stripe)
            stripes.addQuadrilateral (x, 0.0f, x + (float) stripe * 0.5f, 0.0f,
                                      x, (float) height, x - (float) stripe * 0.5f, (float) height);

        // A transparent image holding the bar's rounded shape. Filling the stripes from it cuts
        // them to that shape without a clip.
        juce::Image tile (juce::Image::ARGB, width, height, true);

        {
            // Lives in its own block so that drawing into the image is finished before the image
            // is used as a fill.
            juce::Graphics tileGraphics (tile);
            tileGraphics.setColour (fore);
            tileGraphics.fillRoundedRectangle (bounds, corner);
        }

        g.setTiledImageFill (tile, 0, 0, 0.85f);
        g.fillPath (stripes);
    }

    if (text.isNotEmpty())
    {
        // Chosen against both colours, as the text may lie across the filled and the empty part.
        g.setColour (juce::Colour::contrasting (back, fore));
        g.setFont ((float) height * 0.6f);
        g.drawText (text, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void TNLookAndFeel::drawCircularProgress (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, const juce::String& text)
{
    // The ring's stroke is 4 wide and reaches 2 outside its path, just what this inset leaves
    // free.
    const auto area = juce::Rectangle<int> (width, height).reduced (2).toFloat();
    // One degree every 10 ms, so a full cycle takes 3.6 seconds. The position comes from the clock
    // and no state is kept between paints.
    const auto rotation = (float) ((juce::Time::getMillisecondCounter() / 10) % 360);
    const auto n = rotation / 360.0f;

    // The arc is 22.5 degrees long for the first quarter of the cycle. In the second its end runs
    // ahead, so at n 0.375 it spans 180 degrees.
    auto start = rotation, end = rotation + 22.5f;

    if (n >= 0.25f && n < 0.5f)
        end += 315.0f * (4.0f * n - 1.0f);
    else if (n >= 0.5f)
    {
        // In the second half the end keeps its full lead and the start catches up: 337.5 degrees
        // at n 0.5, 180 at 0.75 and close to 22.5 at the end. At 0.5 both formulas give the same
        // arc, so nothing jumps.
        end = rotation + 22.5f + 315.0f;
        start = end - 22.5f - 315.0f * (2.0f - 2.0f * n);
    }

    const auto centre = area.getCentre();
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;

    juce::Path ring;
    ring.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);
    g.setColour (bar.findColour (juce::ProgressBar::backgroundColourId));
    g.strokePath (ring, juce::PathStrokeType (4.0f));

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f,
                       juce::degreesToRadians (start), juce::degreesToRadians (end), true);
    // Adds up to 405 degrees over the cycle. The start has by then advanced 675, and together they
    // make 1080, three whole turns, so the wrap back to zero is not seen. Changing one of these
    // numbers alone would make the spinner jump.
    arc.applyTransform (juce::AffineTransform::rotation (n * 2.25f * juce::MathConstants<float>::pi, centre.x, centre.y));
    g.setColour (bar.findColour (juce::ProgressBar::foregroundColourId));
    g.strokePath (arc, juce::PathStrokeType (4.0f));

    if (text.isNotEmpty())
    {
        g.setColour (bar.findColour (juce::TextButton::textColourOffId));
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawText (text, juce::Rectangle<int> (width, height), juce::Justification::centred, false);
    }
}

juce::Path TNLookAndFeel::getSidePanelDismissButtonShape (juce::SidePanel& panel)
{
    // The cross follows the title bar's height: 40 pixels give a size of 30.
    return getCrossShape (0.75f * (float) panel.getTitleBarHeight());
}
