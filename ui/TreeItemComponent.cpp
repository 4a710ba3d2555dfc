/*
 * Draws one row of a file tree and turns mouse events on it into selection, dragging, scrolling
 * and a command menu. The path, icon, group, status and tooltip are read from the item's tree node
 * whenever they are needed, so a repaint shows the node's current values. Hovering is split in
 * three: the mouse handlers set a flag, the timer moves a step counter towards it, and painting
 * turns the counter into a cross-fade between name and path. The row clicked last is kept outside
 * the row, in a state object passed through the item's listeners, so that a shift-click on another
 * row can find it.
 */
#include "ui/TreeItemComponent.h"

#include "app/CommandMenu.h"
#include "app/IconFont.h"
#include "app/IconGlyphTable.h"
#include "ui/ItemList.h"
#include "ui/TNLookAndFeel.h"
#include "ui/WrappedText.h"

namespace
{
    // Keeps widths and heights from going negative when the row is smaller than the fixed margins
    // subtracted from it.
    int max0 (int v) noexcept    { return v > 0 ? v : 0; }

    // Clamps before the cast, because a value outside 0 to 255 would not survive the conversion to
    // a byte. 0.2 gives 51.
    juce::uint8 alphaByte (float a) noexcept
    {
        if (a <= 0.0f) return 0;
        if (a >= 1.0f) return 255;
        return (juce::uint8) juce::roundToInt (a * 255.0f);
    }
}

ValueTreeItem::TreeItemComponent::TreeItemComponent (ValueTreeItem& itemToShow)
    : item (itemToShow)
{
    // Ticks 25 times a second for as long as the row exists, hovered or not; timerCallback
    // repaints only when something moved.
    startTimer (40);
}

ValueTreeItem::TreeItemComponent::~TreeItemComponent()
{
    stopTimer();
}

// Stays at 0 through the delay, then rises linearly to 1 at the last step. With 20 steps and a
// delay of 0.5, steps 0 to 10 give 0 and step 15 gives (15 - 10) / (20 - 10) = 0.5.
float ValueTreeItem::TreeItemComponent::hoverFraction (int step) noexcept
{
    const auto delaySteps = (float) hoverSteps * hoverDelay;

    if ((float) step <= delaySteps)
        return 0.0f;

    return ((float) step - delaySteps) / ((float) hoverSteps - delaySteps);
}

// An id path that holds no absolute path yields empty texts. The index tells apart rows for the
// same path: 0 adds nothing, 2 makes the name end in " (3)".
ValueTreeItem::TreeItemComponent::RowTexts ValueTreeItem::TreeItemComponent::makeRowTexts (const juce::String& idPath)
{
    const auto split = ItemList::splitIdPath (idPath);

    if (! ItemList::isAbsolutePath (split.path))
        return {};

    const juce::File full (split.path);
    const auto fullPath = full.getFullPathName();
    auto name = fullPath.fromLastOccurrenceOf ("/", false, false);

    if (split.index > 0)
        name << " (" << (split.index + 1) << ")";

    return { name, full.getParentDirectory().getFullPathName() };
}

// The text is read as hexadecimal ARGB, so the alpha digits count: "ff00ff00" is opaque green,
// while "00ff00" has alpha 0 and is invisible. Only an absent value falls back to the accent.
juce::Colour ValueTreeItem::TreeItemComponent::readIconColour (const juce::var& value, juce::Colour accent)
{
    if (value.isVoid() || value.isUndefined())
        return accent;

    return juce::Colour ((juce::uint32) value.toString().getHexValue32());
}

//==============================================================================
void ValueTreeItem::TreeItemComponent::paint (juce::Graphics& g)
{
    auto* lookAndFeel = TNLookAndFeel::getDefault();
    const auto palette = [lookAndFeel] (int index) { return lookAndFeel != nullptr ? lookAndFeel->getPaletteColour (index) : juce::Colour(); };
    const auto boldFont = lookAndFeel != nullptr ? lookAndFeel->boldFont : juce::Font();
    const auto regularFont = lookAndFeel != nullptr ? lookAndFeel->regularFont : juce::Font();

    const auto node = item.getTree();
    const auto W = getWidth(), H = getHeight();
    const auto idPath = node.getProperty ("idpath").toString();
    const auto texts = makeRowTexts (idPath);
    const auto path = ItemList::splitIdPath (idPath).path;

    const auto iconW = max0 (max0 ((int) ((float) H * 1.25f)) - 24);
    const auto iconH = max0 (H - 24);

    const juce::Rectangle<float> card (8.0f, 4.0f, (float) max0 (W - 16), (float) max0 (H - 8));
    g.setColour (palette (TNLookAndFeel::panel));
    g.fillRoundedRectangle (card, 5.0f);
    // Follows what is really behind the text, including the translucent selection blended in
    // below, since the readable text colours are worked out against it.
    auto cardColour = palette (TNLookAndFeel::panel);

    if (item.isSelected())
    {
        const auto selection = palette (TNLookAndFeel::accent).withAlpha ((juce::uint8) 0x99);
        g.setColour (selection);
        g.fillRoundedRectangle (card, 6.0f);
        cardColour = cardColour.overlaidWith (selection);
    }

    // A file's name and verdict are the run's result: readable on the card
    // in every palette, selected or not.
    const auto nameColour = TNLookAndFeel::readableOn (palette (TNLookAndFeel::text), cardColour, TNLookAndFeel::resultTextContrast);
    const auto statusColour = TNLookAndFeel::readableOn (palette (TNLookAndFeel::secondary), cardColour, TNLookAndFeel::resultTextContrast);

    const auto iconName = getItemProperty (node, "file_icon").toString();
    const auto iconColour = readIconColour (getItemProperty (node, "file_icon_color"), palette (TNLookAndFeel::accent));
    // Both icon boxes share a centre, the small one lying 6 pixels further in on each side. At H =
    // 80, large is 58 by 38 and small is 46 by 26.
    const juce::Rectangle<int> large (47, 22, max0 (iconW - 18), max0 (iconH - 18));
    const juce::Rectangle<int> small (53, 28, max0 (iconW - 30), max0 (iconH - 30));
    const auto glyphFor = [] (const juce::String& name) { return IconGlyphTable::findGlyph (name, Glyphs::File); };
    auto iconFont = getIconFont();

    // juce::File expects an absolute path. The empty File used otherwise neither exists nor is a
    // directory, so such a row can show only the small icon.
    const auto file = ItemList::isAbsolutePath (path) ? juce::File (path) : juce::File();

    if (file.existsAsFile())
    {
        const auto glyph = iconName.isEmpty() ? Glyphs::File : glyphFor (iconName);
        iconFont->drawCentred (g, glyph, (float) (large.getHeight() - 2), iconColour, large);
    }
    else
    {
        // A directory gets a folder outline with the node's own icon, if it names one, drawn small
        // inside it. A path that is not on disk gets just that small icon.
        if (file.isDirectory())
            iconFont->drawCentred (g, Glyphs::FolderO, (float) (large.getHeight() - 2), palette (TNLookAndFeel::secondary), large);

        if (iconName.isNotEmpty())
            iconFont->drawCentred (g, glyphFor (iconName), (float) (small.getHeight() - 2), iconColour, small);
    }

    const auto group = getItemGroup (node);

    if (group > 0)
    {
        // Centres the 19-pixel badge on the row: at H = 80, y0 is 30.5 and its middle is 40. A
        // corner radius of half its size makes it a circle.
        const auto y0 = (float) (H - 25) * 0.5f + 3.0f;
        g.setColour (palette (TNLookAndFeel::accent));
        g.fillRoundedRectangle (15.0f, y0, 19.0f, 19.0f, 9.5f);
        g.setColour (palette (TNLookAndFeel::background));
        g.setFont (boldFont.withHeight (16.0f));
        g.drawFittedText (juce::String (group), 15, juce::roundToInt (y0), 19, 19, juce::Justification::centred, 1, 1.0f);
    }

    // Nodes of other types end here, with card, icon and badge but no text.
    if (! node.getType().toString().equalsIgnoreCase (ItemList::fileType))
        return;

    // While the mouse rests on the row the name fades into the path, which
    // then takes the name's place: the status a recipe gave the row is what
    // the user looked there for, so it stays.
    const auto f = getHoverFraction();
    const auto status = getItemProperty (node, "file_status").toString();
    const auto font = boldFont.withHeight (19.0f);
    // With a status, the name stops at x = 400, short of the status at 435: for W = 1000, 885 -
    // 600 = 285. Without one it runs to the card's right edge, 885 - 8 = 877.
    const auto textWidth = max0 (max0 (W - 115) - (status.isNotEmpty() ? W - 400 : 8));
    g.setFont (font);

    // Between 0.25 and 0.75 both texts are drawn over each other, at 0.5 with equal strength.
    if (f < 0.75f)
    {
        g.setColour (nameColour.withAlpha (alphaByte (1.0f - f)));
        g.drawFittedText (texts.name, 115, 0, textWidth, H, juce::Justification::centredLeft, 1, 1.0f);
    }

    if (f > 0.25f)
    {
        g.setColour (nameColour.withAlpha (alphaByte (f)));
        // Shortened beforehand because drawFittedText would cut the end of a long path, and with
        // it the file name.
        g.drawFittedText (endThatFits (texts.folder + "/" + texts.name, font, (float) textWidth), 115, 0, textWidth, H,
                          juce::Justification::centredLeft, 1, 1.0f);
    }

    if (status.isNotEmpty())
    {
        g.setColour (statusColour);
        fitStatus (status).draw (g, regularFont, statusArea (W, H), juce::Justification::centredLeft);
    }
}

// Binary search over the cut position: a cut at tooLong is known not to fit, one at fits is taken
// to fit. If 10 characters need a cut of at least 6, the middles 5, 7 and 6 are tried and the last
// four characters remain. When nothing fits, the ellipsis alone is returned.
juce::String ValueTreeItem::TreeItemComponent::endThatFits (const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (text) <= width)
        return text;

    // The shortest cut from the start after which "…" and the rest fit:
    // what is kept is the end of the path, the file's own name last.
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    int fits = text.length(), tooLong = 0;

    while (fits - tooLong > 1)
    {
        const auto middle = tooLong + (fits - tooLong) / 2;

        if (font.getStringWidthFloat (ellipsis + text.substring (middle)) <= width)
            fits = middle;
        else
            tooLong = middle;
    }

    return ellipsis + text.substring (fits);
}

// Painting and getTooltip both come through here with the same area, so the tooltip appears
// exactly when the drawn status is incomplete.
WrappedText ValueTreeItem::TreeItemComponent::fitStatus (const juce::String& status) const
{
    // Whole words on up to two lines, smaller when it needs to be; what still
    // does not fit is read whole in the tooltip.
    auto* lookAndFeel = TNLookAndFeel::getDefault();
    const auto regularFont = lookAndFeel != nullptr ? lookAndFeel->regularFont : juce::Font();
    return WrappedText::fit (WrappedText::bounded (status), regularFont, statusArea (getWidth(), getHeight()),
                             largestStatusHeight, smallestStatusHeight, 2);
}

juce::Rectangle<float> ValueTreeItem::TreeItemComponent::statusArea (int width, int height) noexcept
{
    return juce::Rectangle<int> (435, 0, max0 (max0 (width - 435) - statusEndMargin), height).toFloat();
}

void ValueTreeItem::TreeItemComponent::timerCallback()
{
    // Counts up while hovered and down afterwards, so a mouse that leaves midway reverses the fade
    // from where it stands. At either end next equals hoverStep and no repaint is asked for.
    const auto next = juce::jlimit (0, hoverSteps, hoverStep + (hovered ? 1 : -1));

    if (next != hoverStep)
    {
        hoverStep = next;
        repaint();
    }
}

juce::String ValueTreeItem::TreeItemComponent::getTooltip()
{
    const auto node = item.getTree();
    const auto tooltip = getItemProperty (node, "file_tooltip");

    // Any string wins over the status, even an empty one.
    if (tooltip.isString())
        return WrappedText::bounded (tooltip.toString());

    // Asked of the row's size, not of the last paint, which may have been
    // at another size or not have happened yet.
    const auto status = getItemProperty (node, "file_status").toString();

    if (status.isEmpty() || fitStatus (status).complete)
        return {};

    return WrappedText::bounded (status);
}

//==============================================================================
void ValueTreeItem::TreeItemComponent::mouseEnter (const juce::MouseEvent&)   { hovered = true; }
void ValueTreeItem::TreeItemComponent::mouseExit (const juce::MouseEvent&)    { hovered = false; }

void ValueTreeItem::TreeItemComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
    {
        juce::var state;
        item.listeners.call ([&] (InterfaceUserListener& l) { l.getTreeState (state); });

        auto* parent = item.getParentItem();
        const auto numItems = parent != nullptr ? parent->getNumSubItems() : 0;
        const auto index = parent != nullptr ? item.getIndexInParent() : 0;

        if (e.mods.isShiftDown())
        {
            // Without a stored index the range starts at the first row.
            const auto last = state.getDynamicObject() != nullptr && state.hasProperty ("lastSelectedIndex")
                                ? (int) state["lastSelectedIndex"] : 0;

            // Selects the range in either direction and keeps what was selected before. The stored
            // index is not changed, so further shift-clicks extend from the same row. The numItems
            // test covers a stored index beyond the present list: 9 and 3 among 5 rows select rows
            // 3 and 4.
            if (last >= 0 && parent != nullptr)
                for (int i = juce::jmin (index, last); i <= juce::jmax (index, last) && i < numItems; ++i)
                    if (auto* sub = parent->getSubItem (i))
                        sub->setSelected (true, false);
        }
        else
        {
            auto* view = item.getOwnerView();
            const auto numSelected = view != nullptr ? view->getNumSelectedItems() : 0;
            const auto ctrl = e.mods.isCtrlDown();
            const auto selected = item.isSelected();

            // Ctrl toggles this row and leaves the others alone. A plain click on a selected row
            // changes nothing, so several selected rows can be dragged together, unless the
            // selected count equals the number of siblings: then it narrows the selection to this
            // row.
            if (! selected || numSelected == numItems || ctrl)
                item.setSelected (! (ctrl && selected), ! ctrl);

            if (auto* object = state.getDynamicObject())
                object->setProperty ("lastSelectedIndex", index);

            const auto stored = state;
            item.listeners.call ([&] (InterfaceUserListener& l) { l.setTreeState (stored); });
        }
    }

    menuShownOnPress = e.mods.isRightButtonDown();

    if (menuShownOnPress)
        showCommandMenu();
}

void ValueTreeItem::TreeItemComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Small movements during a click do not count as a drag.
    if (std::abs (e.getDistanceFromDragStartX()) <= 2 && std::abs (e.getDistanceFromDragStartY()) <= 2)
        return;

    // Drag events keep arriving while a drag is under way; this starts it only once.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        if (container->isDragAndDropActive())
            return;

    item.startItemDrag (*this);
}

void ValueTreeItem::TreeItemComponent::mouseUp (const juce::MouseEvent& e)
{
    // The press itself has shown the menu already when the right button was down.
    if (e.mods.isRightButtonDown() && ! e.mods.isLeftButtonDown() && ! std::exchange (menuShownOnPress, false))
        showCommandMenu();

    // The condition above may stop before it reaches the exchange, so the flag is cleared here for
    // the next press.
    menuShownOnPress = false;
}

void ValueTreeItem::TreeItemComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Handled by the listeners alone: the event is not passed on to the parent component, as the
    // base class would do.
    item.listeners.call ([&] (InterfaceUserListener& l) { l.scrollTree (e, wheel); });
}

void ValueTreeItem::TreeItemComponent::showCommandMenu()
{
    juce::PopupMenu menu;
    buildCommandMenu (menu);

    // Returns while the menu is still open, so callers cannot rely on a choice having been made.
    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}
