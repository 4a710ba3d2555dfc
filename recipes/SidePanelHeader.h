#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "recipes/SidePanelHeaderListener.h"
#include "recipes/SidePanelListListener.h"

/** The title bar of the cookbook side panel: its title, the search button,
    the filter field and the online toggle.

    This is the small form the main view needs until the cookbook is built:
    it keeps the online choice (toggle, text, the "show_more_recipes"
    setting, a list rebuild), passes filter texts to the list and focuses the
    filter field. The category menu of the search button is not built yet.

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

    juce::TextButton& getOnlineToggle() noexcept     { return onlineButton; }
    juce::TextEditor& getFilterField() noexcept      { return filterField; }

    ListenerArray<SidePanelListListener> listListeners;
    ListenerArray<AppListener> appListeners;
    juce::StringArray categories;

private:
    void sendFilterText (const juce::String& text);

    juce::Label title;
    juce::TextButton onlineButton { "onlineRecipesButton" }, searchButton { "filtermenuButton" };
    juce::TextEditor filterField { "filterTextEditor" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidePanelHeader)
};
