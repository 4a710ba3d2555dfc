/*
 * Lays out the cookbook title bar and turns its clicks and typing into calls on two listener
 * arrays. Filter text goes to listListeners by one route, sendFilterText, whether it was typed,
 * confirmed with Return, cleared with Escape or picked from the category menu. The online toggle
 * goes through setShowMoreState, which stores the choice through appListeners first and then has
 * the list rebuilt. The category menu is made afresh from categories at each click, and its answer
 * arrives asynchronously.
 */
#include "recipes/SidePanelHeader.h"

#include "ui/TNLookAndFeel.h"

SidePanelHeader::SidePanelHeader()
{
    title.setText ("/Cookbook", juce::dontSendNotification);
    title.setColour (juce::Label::textColourId, juce::Colours::black);

    // Without a default look and feel the title keeps the label's own font.
    if (auto* lookAndFeel = TNLookAndFeel::getDefault())
        title.setFont (lookAndFeel->boldFont.withHeight (22.0f));

    addAndMakeVisible (title);

    const auto setUpButton = [this] (juce::TextButton& button, const juce::String& tooltip)
    {
        addAndMakeVisible (button);
        button.addListener (this);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        button.setTooltip (tooltip);
        button.setColour (0, juce::Colours::black);
        // The cast picks the overload that takes alpha from 0 to 255, so 178 is about 70 % opaque;
        // a plain int would be ambiguous with the float overload.
        button.setColour (1, juce::Colours::black.withAlpha ((juce::uint8) 178));
        button.setColour (2, juce::Colours::black.withAlpha ((juce::uint8) 128));
        // A click leaves the toggle state alone, so buttonClicked still reads the state from
        // before the click and setShowMoreState is what changes it.
        button.setClickingTogglesState (false);
    };

    onlineButton.setButtonText (TRANS ("about"));
    setUpButton (onlineButton, "Online");
    searchButton.setButtonText (TRANS ("about"));
    setUpButton (searchButton, "Search");

    addAndMakeVisible (filterField);
    filterField.addListener (this);
}

SidePanelHeader::~SidePanelHeader() = default;

// The toggle holds the opposite of showMore: on means the longer list is showing and the button
// offers "show less".
void SidePanelHeader::setShowMoreState (bool showMore)
{
    // No notification, because one would come back through buttonClicked and flip the state again.
    onlineButton.setToggleState (! showMore, juce::dontSendNotification);
    onlineButton.setButtonText (showMore ? "show more" : "show less");
    onlineButton.setTooltip (showMore ? "Offline" : "Online");

    // The setting has to be stored before the rebuild below, since the list reads
    // "show_more_recipes" back while it rebuilds.
    appListeners.call ([&] (AppListener& l) { l.setSetting ("show_more_recipes", showMore ? "1" : "0"); });
    listListeners.call ([] (SidePanelListListener& l) { l.rebuildRecipeList(); });
}

void SidePanelHeader::focusFilter()
{
    filterField.grabKeyboardFocus();
    // With the old text selected, the first key typed replaces it.
    filterField.selectAll();
}

void SidePanelHeader::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void SidePanelHeader::resized()
{
    // Worked example for W = 300: left is 10, inner 280 and third 93. The title starts at 13 and
    // is 96 wide, the search button spans 103 to 143, the filter field 148 to 255 and the online
    // button 265 to 295. The jmax calls keep widths and heights from going negative in a very
    // small panel.
    const auto W = getWidth(), H = getHeight();
    const auto left = juce::jmin (10, W);
    const auto inner = W - left - juce::jmin (10, W - left);
    const auto third = inner / 3;

    title.setBounds (left + 3, 8, juce::jmax (0, juce::jmax (0, inner - 3) - 2 * third + 5), juce::jmax (0, H - 16));
    searchButton.setBounds (left + third, 5, 40, juce::jmax (0, H - 10));
    filterField.setBounds (searchButton.getRight() + left - 5, 7,
                           juce::jmax (0, juce::jmax (0, inner - left - third - 40) - 40) + 10, juce::jmax (0, H - 14));
    onlineButton.setBounds (filterField.getRight() + left, 0, 30, H);
}

void SidePanelHeader::buttonClicked (juce::Button* button)
{
    if (button == &onlineButton)
    {
        // The present toggle state is the inverse of the present showMore, so passing it on flips
        // the choice: toggle on gives showMore true, which turns the toggle off.
        setShowMoreState (onlineButton.getToggleState());
    }
    else if (button == &searchButton)
    {
        // The menu stays open after this method returns, and the panel may be deleted meanwhile;
        // the safe pointer is then null and the answer is dropped.
        juce::Component::SafePointer<SidePanelHeader> header (this);
        makeCategoryMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                          [header] (int result)
                                          {
                                              if (header != nullptr)
                                                  header->categoryMenuCallback (result);
                                          });
    }
}

juce::PopupMenu SidePanelHeader::makeCategoryMenu() const
{
    juce::PopupMenu menu;

    // IDs start at 1 because a popup menu answers 0 when it is dismissed. With three categories
    // they get 1 to 3 and "clear" gets 4.
    for (int i = 0; i < categories.size(); ++i)
        menu.addItem (i + 1, categories[i], true, false);

    menu.addSeparator();
    menu.addItem (categories.size() + 1, "clear");
    return menu;
}

// An ID above the number of categories empties the field, which covers "clear". Setting the text
// with notification makes the field report the change, and so the list is filtered as if the text
// had been typed.
void SidePanelHeader::categoryMenuCallback (int result)
{
    if (result <= 0)
        return;

    // The categories may have changed while the menu was open.
    filterField.setText (result <= categories.size() ? categories[result - 1] : juce::String(), true);
}

bool SidePanelHeader::FilterField::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    // Alt is excluded so that Ctrl+Alt combinations do not count as editing keys; the lower-cased
    // character lets Ctrl+Shift+Z match too.
    const auto isEditingKey = modifiers.isCommandDown() && ! modifiers.isAltDown()
                           && juce::String ("cxvazy").containsChar (character);

    // Only keys that would be typed as text: the caret keys with Ctrl keep
    // their editing meaning.
    if ((modifiers.isCommandDown() || modifiers.isAltDown()) && key.getTextCharacter() >= ' ' && ! isEditingKey)
        return false;

    return juce::TextEditor::keyPressed (key);
}

void SidePanelHeader::sendFilterText (const juce::String& text)
{
    listListeners.call ([&] (SidePanelListListener& l) { l.setFilterText (text); });
}

void SidePanelHeader::textEditorTextChanged (juce::TextEditor& editor)      { sendFilterText (editor.getText()); }
void SidePanelHeader::textEditorReturnKeyPressed (juce::TextEditor& editor) { sendFilterText (editor.getText()); }

void SidePanelHeader::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    // Cleared silently and then sent by hand, so the list gets the empty filter once, even when
    // the field was empty already.
    editor.setText ({}, false);
    sendFilterText ({});
}
