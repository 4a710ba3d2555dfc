#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "recipes/SidePanelHeaderListener.h"
#include "recipes/SidePanelListListener.h"

/** The title bar of the cookbook side panel: its title, the search button
    with the category menu, the filter field and the online toggle.

    It keeps the online choice (toggle, text, the "show_more_recipes"
    setting, a list rebuild), passes filter texts to the list, offers the
    categories the list hands it and focuses the filter field.

    Message thread only.
*/
class SidePanelHeader : public juce::Component,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        public SidePanelHeaderListener
{
public:
    SidePanelHeader();
    ~SidePanelHeader() override;

    void setShowMoreState (bool showMore) override;
    void focusFilter() override;
    void setCategories (juce::StringArray& newCategories) override    { categories = newCategories; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override {}

    juce::TextButton& getOnlineToggle() noexcept     { return onlineButton; }
    juce::TextEditor& getFilterField() noexcept      { return filterField; }
    juce::TextButton& getSearchButton() noexcept     { return searchButton; }

    /** The category menu as the search button shows it. */
    juce::PopupMenu makeCategoryMenu() const;
    /** What the menu's answer does: a category fills the filter field, "clear" empties it. */
    void categoryMenuCallback (int result);

    /** The filter field. A key with Ctrl or Alt that the field does not
        edit with (cut, copy, paste, select all, undo, redo, moving the caret)
        goes on to the window's key commands instead of being typed. */
    class FilterField : public juce::TextEditor
    {
    public:
        using juce::TextEditor::TextEditor;
        bool keyPressed (const juce::KeyPress&) override;
    };

    ListenerArray<SidePanelListListener> listListeners;
    ListenerArray<AppListener> appListeners;
    juce::StringArray categories;

private:
    void sendFilterText (const juce::String& text);

    juce::Label title;
    juce::TextButton onlineButton { "onlineRecipesButton" }, searchButton { "filtermenuButton" };
    FilterField filterField { "filterTextEditor" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidePanelHeader)
};
