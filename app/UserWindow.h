#pragma once

#include "app/KorvantixApplication.h"
#include "app/MainMenuBar.h"
#include "ui/TNLookAndFeel.h"

class InterfaceUser;

/** The program's only top-level window. It installs the look and feel, holds
    the main view as its content, wires the application into every view that
    talks back to it, owns the hidden menu bar (command target, menu model and
    key listener), remembers its position in "userWindowPos", and takes a
    dropped link to a recipe on the maker's web site.

    Message thread only.
*/
class KorvantixApplication::UserWindow : public juce::DocumentWindow,
                                         public juce::TextDragAndDropTarget
{
public:
    UserWindow (const juce::String& title, KorvantixApplication& application);
    ~UserWindow() override;

    /** Passes a listener on to the menu bar (not null, not twice). */
    void addListener (AppListener* listener);

    /** The quit's first step: every run is told to stop, then the open
        dialog ends now and hands its waiting recipe the result of its
        elements. */
    void closeDialogForQuit();

    void closeButtonPressed() override;
    void focusGained (FocusChangeType) override;

    /** Keys no command took. The quit keys reach here while Quit is greyed
        (a recipe runs): the footer's status says why nothing happens. */
    bool keyPressed (const juce::KeyPress&) override;

    /** What the footer says when the quit keys come while a recipe runs. */
    static constexpr const char* quitWaitsText = "a recipe is running: press Cancel first";

    bool isInterestedInTextDrag (const juce::String& text) override;
    void textDropped (const juce::String& text, int x, int y) override;

    InterfaceUser* getMainView() noexcept                   { return mainView; }
    MainMenuBar& getMenuBar() noexcept                      { return *menuBar; }

private:
    InterfaceUser* mainView = nullptr;
    KorvantixApplication& application;
    std::unique_ptr<MainMenuBar> menuBar;
    std::unique_ptr<TNLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserWindow)
};
