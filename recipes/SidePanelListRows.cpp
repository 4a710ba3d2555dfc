// How the cookbook list draws its rows and answers the mouse.

#include "recipes/SidePanelList.h"

#include "app/IconFont.h"
#include "app/IconGlyphTable.h"
#include "app/WebAddress.h"
#include "recipes/RecipeRunEnvironment.h"
#include "recipes/RecipeSelection.h"

namespace
{
    // A missing property and a record that is no object both come back as an empty string, so
    // callers need to test only for empty text.
    juce::String text (const juce::var& object, const char* key)
    {
        return object.getProperty (key, {}).toString();
    }

    // Keeps a size from going negative in a narrow or low row: with a height of 60, H - 76 gives 0
    // rather than -16.
    int max0 (int v)     { return juce::jmax (0, v); }

    // Copies the object itself. A plain juce::var copy would share one DynamicObject with the row,
    // and a later change to either would show in both.
    juce::var copyRecord (const juce::var& record)
    {
        return record.isObject() ? record.clone() : record;
    }
}

// The name picks the palette if it matches one; otherwise the uuid does, so a recipe without a
// known palette name still keeps the same colours at every repaint.
juce::Array<juce::Colour> SidePanelList::pickRecipePalette (const juce::String& name, const juce::String& uuid)
{
    int index = 0;

    // Entry 0 is left out of the search because index 0 means "no match" below; a name found only
    // there falls through to the uuid.
    if (name.isNotEmpty())
        for (size_t i = 1; i < RecipePalettes.size(); ++i)
            if (name == RecipePalettes[i].name)
                index = (int) i;

    if (index == 0)
    {
        const auto value = uuid.getHexValue32();
        // The smallest int has no positive counterpart, so std::abs would overflow on it; it
        // counts as 0 instead.
        const auto magnitude = value == std::numeric_limits<int>::min() ? 0 : std::abs (value);
        // Gives 1 to 8, never 0, so the table must hold at least nine entries. A value of 27 or
        // -27 has the magnitude 27, leaves 3 and picks palette 4.
        index = magnitude % 8 + 1;
    }

    juce::Array<juce::Colour> colours;

    for (auto colour : juce::StringArray::fromTokens (RecipePalettes[(size_t) index].colours, ",", {}))
    {
        // Six digits carry no alpha and would be read as fully transparent: "3366cc" becomes
        // "ff3366cc", which is opaque.
        if (colour.length() == 6)
            colour = "ff" + colour;

        if (colour.isNotEmpty())
            colours.add (juce::Colour ((juce::uint32) colour.getHexValue32()));
    }

    return colours;
}

void SidePanelList::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::SidePanel::backgroundColour));
}

void SidePanelList::resized()
{
    listBox.setBounds (getLocalBounds());
    // In row coordinates, because both the painter and the click test use it. A row 130 high gives
    // a badge 54 high, from y 38 to y 92.
    badgeArea = { 20, 38, 50, max0 (listBox.getRowHeight() - 76) };
    listBox.getVerticalScrollBar().setSingleStepSize (0.001);
}

// Paints from the back to the front: background, selection frame, coloured panel, badge, then the
// texts. The order matters, since each step covers what lies under it. A row outside the list
// paints nothing.
void SidePanelList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    const auto& record = rows.getReference (row);
    const auto W = rowTextWidth (width);
    const auto H = height;
    const auto B = badgeArea;
    const auto palette = pickRecipePalette (text (record, "palette"), text (record, "uuid"));
    const auto colour = [&palette] (int i) { return palette[i]; };   // transparent black when missing
    const auto kind = text (record, "icon");
    const auto isDownload = kind == "download";

    g.fillAll (juce::Colours::white);

    if (selected)
    {
        g.setColour (colour (2));
        g.drawRect (juce::Rectangle<int> (2, 2, max0 (W - 4), max0 (H - 4)), 3);
    }

    // A recipe that is only online gets the same panel colour without saturation, a grey; its
    // texts are made fainter below for the same effect.
    g.setColour (isDownload ? colour (4).withSaturation (0.0f) : colour (4));
    g.fillRect (5, 5, max0 (W - 10), max0 (H - 10));

    const auto isPlain = kind != "download" && kind != "update" && kind != "install";

    // The logo takes the place of the badge, so it is drawn only for a row whose "icon" is none of
    // the three badge kinds.
    if (isPlain && rowLogo != nullptr)
    {
        g.setColour (juce::Colours::white);
        rowLogo->drawWithin (g, juce::Rectangle<float> (20.0f, 38.0f, 50.0f, (float) max0 (H - 76)),
                             juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
    }

    g.setColour (juce::Colours::black);

    // Wider than the badge by 10 on either side, and starting 8 above its bottom edge: for a badge
    // 54 high the label begins at y 84, under the glyph.
    const juce::Rectangle<float> textArea ((float) (B.getX() - 10), (float) (B.getBottom() - 8),
                                           (float) max0 (B.getWidth() + 20), (float) max0 (B.getHeight()));
    const juce::Rectangle<int> glyphArea (B.getX() + 1, B.getY() + 1, max0 (B.getWidth() - 2), max0 (B.getHeight() - 2));
    const auto drawGlyph = [&] (const juce::String& glyph, int size)
    {
        g.setColour (colour (2));
        // The cast selects the overload that takes 0 to 255; the one for float expects 0 to 1.
        getIconFont()->drawCentred (g, glyph, (float) size, juce::Colours::black.withAlpha ((juce::uint8) 128), glyphArea);
    };
    const auto badgeText = [&] (float fontHeight, const juce::String& label, juce::Rectangle<float> area,
                                juce::Justification justification)
    {
        g.setColour (juce::Colours::black);
        g.setFont (g.getCurrentFont().withHeight (fontHeight));
        g.drawText (label, area, justification, false);
    };

    if (kind == "download")
    {
        badgeText (11.0f, "download", textArea, juce::Justification::centredTop);
        drawGlyph (Glyphs::Download, B.getHeight() - 23);
    }
    else if (kind == "update")
    {
        badgeText (12.0f, "update", textArea, juce::Justification::centredTop);
        drawGlyph (Glyphs::Bell, B.getHeight() - 30);
    }
    else if (kind == "install")
    {
        juce::StringArray tools;
        // An empty text adds no token, which leads to the label without a number below; "a,b" adds
        // two and reads "install 2 tools".
        tools.addTokens (text (record, "install_dependencies"), ",", {});
        const auto n = tools.size();

        if (n > 0)
            badgeText (12.0f, "install " + juce::String (n) + (n == 1 ? " tool" : " tools"),
                       juce::Rectangle<float> ((float) (B.getX() - 10), (float) (B.getBottom() - 18),
                                               (float) max0 (B.getWidth() + 20), (float) max0 (B.getHeight() + 20)),
                       juce::Justification::centred);
        else
            badgeText (12.0f, "install tool", textArea, juce::Justification::centredTop);

        drawGlyph (Glyphs::Cogs, B.getHeight() - 23);
    }

    // Laid out by the same method as for the tooltip, so the tooltip appears for just those rows
    // whose texts are cut here.
    const auto texts = layoutRowTexts (record, W, H);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (isDownload ? 128 : 255)));
    texts.title.draw (g, titleFont, titleArea (W, H), juce::Justification::centredBottom);

    if (const auto version = text (record, "recipe_version"); version.isNotEmpty())
    {
        g.setFont (titleFont);
        g.setColour (juce::Colour (0xff666666).withAlpha ((juce::uint8) (isDownload ? 128 : 255)));
        g.drawFittedText ("v" + version, 12, 8, max0 (W - 24), max0 (H - 16), juce::Justification::topLeft, 1);
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (isDownload ? 178 : 255)));
    texts.description.draw (g, regularFont, descriptionArea (W, H), juce::Justification::centred);
}

// Keeps the line breaks where they are when the scroll bar comes or goes. With a list 300 wide and
// a bar of 8, a hidden bar gives 300 - 8 = 292; a visible one has already narrowed the row to 292,
// and nothing more is taken off.
int SidePanelList::rowTextWidth (int width) const
{
    // As the painter measures it: the scroll bar's room is left free even while it is hidden.
    auto& scrollBar = listBox.getVerticalScrollBar();
    return width - (scrollBar.isVisible() ? 0 : scrollBar.getWidth());
}

// For a row 130 high this is 40 high, from y 10 to y 50, which ends just above the description's
// top at 52.
juce::Rectangle<float> SidePanelList::titleArea (int W, int H)
{
    return juce::Rectangle<int> (50, 10, max0 (W - 60), max0 (H - 90)).toFloat();
}

juce::Rectangle<float> SidePanelList::descriptionArea (int W, int H)
{
    // A row 130 high leaves 66: three lines of 18 take 54, four of 16 take 64.
    return juce::Rectangle<int> (77, 52, max0 (W - 114), max0 (H - 64)).toFloat();
}

SidePanelList::RowTexts SidePanelList::layoutRowTexts (const juce::var& record, int W, int H) const
{
    return { WrappedText::fit (WrappedText::bounded (text (record, "title")), titleFont, titleArea (W, H),
                               titleHeight, smallestTitleHeight, 3),
             // As many lines as the area holds: a fourth at the smallest height,
             // rather than a cut a line sooner.
             WrappedText::fit (WrappedText::bounded (text (record, "description")), regularFont, descriptionArea (W, H),
                               descriptionHeight, smallestDescriptionHeight) };
}

juce::String SidePanelList::getTooltipForRow (int row)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return {};

    const auto& record = rows.getReference (row);
    // The tooltip has no paint call to take sizes from, so it asks the list box for the row's
    // width and height and narrows the width as the painter does.
    const auto texts = layoutRowTexts (record, rowTextWidth (listBox.getVisibleRowWidth()), listBox.getRowHeight());

    if (texts.title.complete && texts.description.complete)
        return {};

    juce::StringArray whole;
    whole.add (text (record, "title"));
    whole.add (text (record, "description"));
    // Without this, a row with only one of the two texts would show an empty line.
    whole.removeEmptyStrings();
    return WrappedText::bounded (whole.joinIntoString ("\n"));
}

void SidePanelList::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    // The event's position is relative to the row, as badgeArea is, so the two compare without
    // conversion.
    onRecipeRowAction (row, badgeArea.contains (position));
}

// Offers the page from anywhere on the row, where a single click does so only from the badge. The
// copy keeps the record intact while the question is open.
void SidePanelList::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    const auto record = copyRecord (rows[row]);

    if (text (record, "url").isNotEmpty())
        askToOpenPage (record);
}

// Callers make sure that the record has an address. One that is not browsable is dropped without a
// message, even after OK.
void SidePanelList::askToOpenPage (const juce::var& record)
{
    const auto address = text (record, "url");

    if (alerts->askOkCancel (AlertPrompt::Icon::question, "korvantix.app", "open browser to download recipe?", "OK", "Cancel")
        && WebAddress::isBrowsable (address))
        desktop->openUrl (juce::URL::createWithoutParsing (address));
}

void SidePanelList::onRecipeRowAction (int row, bool onBadge)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    // A row chosen since an install began is the one the user wants now.
    rowAwaitingInstall = {};

    // The questions below run modal loops in which the list may rebuild: the
    // action keeps to the record it was started for.
    runRowAction (copyRecord (rows[row]), onBadge);
}

// Takes the first of three ways that applies: the page question for a badge click, the install
// question for the first missing tool, or the selection. Only tools[0] is looked at, so further
// tools wait until the record comes here again with a shorter list.
void SidePanelList::runRowAction (const juce::var& record, bool onBadge)
{
    if (onBadge && text (record, "url").isNotEmpty())
    {
        askToOpenPage (record);
        return;
    }

    juce::StringArray tools;
    tools.addTokens (text (record, "install_dependencies"), ",", {});

    if (! tools.isEmpty())
    {
        const auto tool = tools[0];
        // Looked up with find because operator[] would insert an empty entry for an unknown tool.
        const auto found = installerFileByTool.find (tool);
        const auto installer = found != installerFileByTool.end() ? found->second : juce::String();
        const auto key = text (record, "uuid") + "-" + tool;

        // The path is tested before a juce::File is made from it, as that constructor expects an
        // absolute one. Without a usable installer there is nothing to offer, and the recipe is
        // selected as it is.
        if (installer.isNotEmpty() && juce::File::isAbsolutePath (installer) && juce::File (installer).existsAsFile()
            && ! askedInstallKeys.contains (key))
        {
            // Noted before the question opens, so a click handled while it is open cannot ask
            // again. Whatever the answer, the next click on this recipe skips the question for
            // this tool and selects it.
            askedInstallKeys.add (key);

            if (alerts->askOkCancel (AlertPrompt::Icon::question, "korvantix.app",
                                     "This recipe needs '" + tool + "' to be installed.\nDo this now?", "OK", "Cancel"))
            {
                // Set before the listeners are called, so that it already names this row if they
                // come back to the list. The installer is selected first because the function run
                // next belongs to it; returning keeps this recipe from replacing that selection.
                rowAwaitingInstall = text (record, "filepath");
                appListeners.call ([&] (AppListener& l) { l.selectRecipe (installer, true); });
                appListeners.call ([] (AppListener& l) { l.runRecipeFunction (installFunctionName); });
                return;
            }
        }
    }

    selectRecord (record);
}
