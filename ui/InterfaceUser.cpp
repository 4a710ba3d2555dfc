/*
 * Builds the main view and switches it between three states: 0 shows the files tree over the
 * recipe cover, 1 the settings, 2 an open dialog. The constructor creates and wires the children;
 * after that resized places them, and setViewState with showRunState decides what is visible and
 * enabled from viewState, the busy flag and the functions the recipe offers. Button presses go out
 * to the application listeners, and cookbook requests go to the side panel's list. Log lines,
 * messages, progress and the busy flag are only queued or stored by their setters, which touch no
 * component.
 */
#include "ui/InterfaceUser.h"

#include "app/BuildInfo.h"
#include "app/CommandMenu.h"
#include "recipes/NucleusFlavourVix.h"
#include "recipes/SidePanelHeader.h"
#include "recipes/SidePanelList.h"
#include "ui/SettingsComponent.h"
#include "ui/TNLookAndFeel.h"
#include "ui/TreeTool.h"
#include "ui/ValueTreeItem.h"

#include <optional>

namespace
{
    // Sizes below are found by subtraction, so a window smaller than its margins gives 0 here
    // instead of a negative width or height.
    int max0 (int v) noexcept    { return v > 0 ? v : 0; }

    // Without a default look and feel the result is a default Colour, which is transparent black,
    // so callers need no null check.
    juce::Colour paletteColour (int index)
    {
        auto* lookAndFeel = TNLookAndFeel::getDefault();
        return lookAndFeel != nullptr ? lookAndFeel->getPaletteColour (index) : juce::Colour();
    }

    // Sets both ids, so the text keeps its colour when the button is toggled.
    void setButtonTextColour (juce::TextButton& button, juce::Colour colour)
    {
        button.setColour (juce::TextButton::textColourOffId, colour);
        button.setColour (juce::TextButton::textColourOnId, colour);
    }

    // Every button shows the same colour while toggled; the text colour is
    // left to the look and feel where none is given.
    constexpr juce::uint32 buttonOnColour = 0x33888ea8;
    constexpr juce::uint32 iconButtonTextColour = 0xff888ea8;

    // Colours are ARGB: a background such as 0x00161616 has alpha 0 and leaves the untoggled
    // button see-through. The parent only shows the button and does not own it.
    void setUpButton (juce::Component& parent, juce::TextButton& button, const juce::String& text,
                      juce::uint32 background, std::optional<juce::uint32> textColour)
    {
        button.setButtonText (text);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (background));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (buttonOnColour));

        if (textColour.has_value())
            setButtonTextColour (button, juce::Colour (*textColour));

        parent.addAndMakeVisible (button);
    }

    void setLabelTextColour (juce::Label& label, juce::Colour colour)
    {
        label.setColour (juce::Label::textColourId, colour);
        label.setColour (juce::Label::textWhenEditingColourId, colour);
    }

    // The newest lines of the two change logs; only these are ever shown.
    const char* const applicationChanges[] =
    {
        "300:fix for server connection blocking interface on local network",
        "304:fix for files properties updating w/o setFiles",
        "307:fix extended patch for lan w/o online connection on macOS",
        "310:updated recipes, changed URL calls lower timeout and redirects",
        "315:added missing gvars, resolved build warnings",
    };

    const char* const coreChanges[] =
    {
        "0.6.1: added ignore_dependencies to header",
        "0.6.2: updated getFormDialog (grabfcous, size)",
        "0.6.3: added optional custom dialog callback (backward compatible, default: dialog_callback)",
        "0.6.4: added getFileSHA256, simplified system/debug permissions questions",
        "0.6.5: changed dialog callback. omit dialog_callback on dialog init",
    };

    template <size_t n>
    juce::String lastLines (const char* const (&lines)[n])
    {
        juce::StringArray shown;

        // The size is tested before subtracting because size_t would wrap below zero. With 5 lines
        // the loop starts at 0; with 7 it would start at 2 and skip the two oldest.
        for (size_t i = n > 5 ? n - 5 : 0; i < n; ++i)
            shown.add (juce::String ("\t") + lines[i]);

        return shown.joinIntoString ("\n");
    }
}

InterfaceUser::InterfaceUser()
{
    // The cast gives both list elements the same pointer type, which the braced list needs.
    for (auto* label : { &recipeNameLabel, static_cast<juce::Label*> (&statusTextLabel) })
    {
        label->setFont (juce::Font (22.0f).withTypefaceStyle ("Regular"));
        label->setJustificationType (juce::Justification::centred);
        label->setEditable (false);
        label->setColour (juce::Label::textColourId, juce::Colour (0xff888ea8));
        label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*label);
    }

    // Children added later lie in front, so the cover has to be added before the tree.
    coverView = std::make_unique<NucleusFlavourVix>();
    addAndMakeVisible (*coverView);

    filesTree = std::make_unique<TreeTool>();
    addAndMakeVisible (*filesTree);

    setUpButton (*this, cancelButton, cancelButtonText, 0xffb95a5a, {});

    setUpButton (*this, menuButton, "menu", 0x00161616, iconButtonTextColour);

    progressBar = std::make_unique<RunProgressBar>();
    progressBar->setName ("progressBar");
    addAndMakeVisible (*progressBar);

    setUpButton (*this, startButton, "start", 0xff009688, 0xffffffff);

    dialogComponent = std::make_unique<DialogComponent>();
    addAndMakeVisible (*dialogComponent);

    settingsComponent = std::make_unique<SettingsComponent>();
    addAndMakeVisible (*settingsComponent);

    setUpButton (*this, aboutButton, "about", 0x00000000, iconButtonTextColour);
    setUpButton (*this, configButton, "config", 0x00363636, iconButtonTextColour);

    sidePanel = std::make_unique<juce::SidePanel> ("", 420, true);
    sidePanel->setName ("sidepanel");
    addAndMakeVisible (*sidePanel);

    setUpButton (*this, cookbookButton, "Open cookbook", 0x00000000, iconButtonTextColour);

    for (auto* button : std::initializer_list<juce::TextButton*> { &cancelButton, &menuButton, &startButton, &aboutButton, &configButton, &cookbookButton })
        button->addListener (this);

    // The shadower draws around the dialog view but does not own it. Bringing the dialog to the
    // front with false leaves the keyboard focus alone.
    dialogShadow = std::make_unique<juce::DropShadower> (juce::DropShadow (juce::Colour::greyLevel (0.05f).withAlpha (0.5f),
                                                                           5, { 3, 3 }));
    dialogShadow->setOwner (dialogComponent.get());
    dialogComponent->toFront (false);

    menuButton.setTooltip ("Main menu");
    aboutButton.setTooltip ("Recipe help");
    configButton.setTooltip ("Recipe settings");
    cookbookButton.setTooltip ("Open cookbook");
    sidePanel->setShadowWidth (3);

    cookbookButton.setComponentID ("cookbookButton");
    cookbookButton.setButtonText ("Open cookbook");

    recipeNameLabel.setText ({}, juce::dontSendNotification);
    statusTextLabel.setText ({}, juce::dontSendNotification);

    settingsComponent->setVisible (false);
    // Passing true includes nested children, so a click on a label or anywhere in the tree also
    // reaches mouseDown, which closes an open cookbook.
    recipeNameLabel.addMouseListener (this, true);
    statusTextLabel.addMouseListener (this, true);
    filesTree->addMouseListener (this, true);

    rootItem = std::make_unique<ValueTreeItem> (itemList.getRoot(), &itemList.getLock());
    rootItem->listeners.add (this);
    // With the root row hidden, its children appear as the top level of the tree.
    filesTree->setRootItemVisible (false);
    filesTree->setTitle ("FilesTreeView");
    filesTree->setRootItem (rootItem.get());
    filesTree->setDefaultOpenness (true);
    filesTree->setMultiSelectEnabled (true);

    progressBar->setPercentageDisplay (false);
    progressBar->setTextToDisplay ({});

    setLabelTextColour (recipeNameLabel, juce::Colour (0xfff8f9fa));
    setLabelTextColour (statusTextLabel, juce::Colour (0xfff8f9fa));

    // setSize calls resized at once, and that uses the tree, cover, progress bar, settings and
    // dialog views. All of them must exist before this line.
    setSize (600, 400);
    startTimer (100);

    // These colours are set on the look and feel itself, not on the panel, so any other component
    // sharing it sees them too.
    auto& lookAndFeel = getLookAndFeel();
    lookAndFeel.setColour (juce::SidePanel::backgroundColour, juce::Colours::white);
    lookAndFeel.setColour (juce::SidePanel::dismissButtonNormalColour, juce::Colour::greyLevel (0.8f));
    lookAndFeel.setColour (juce::SidePanel::dismissButtonOverColour, juce::Colour::greyLevel (0.9f));
    lookAndFeel.setColour (juce::SidePanel::dismissButtonDownColour, juce::Colour::greyLevel (0.5f));

    // The panel takes ownership of the header (the last true) and keeps its own dismiss button
    // (the first). cookbookHeader is therefore only a plain pointer, while the list stays owned by
    // cookbookList because setContent gets false.
    cookbookHeader = new SidePanelHeader();
    sidePanel->setTitleBarComponent (cookbookHeader, true, true);
    cookbookList = std::make_unique<SidePanelList>();
    sidePanel->setContent (cookbookList.get(), false);

    // The list answers this view's cookbook calls and the header's; the last line connects the way
    // back from list to header.
    cookbookListeners.add (cookbookList.get());
    cookbookHeader->listListeners.add (cookbookList.get());
    cookbookList->headerListeners.add (cookbookHeader);
}

InterfaceUser::~InterfaceUser()
{
    stopTimer();

    // The tree view refers to its root item, the side panel to its content
    // and the shadower to the dialog view: each goes before what it uses.
    dialogShadow.reset();
    sidePanel.reset();
    // Deleting the panel deleted the header as well, so the pointer is cleared instead of being
    // left dangling.
    cookbookHeader = nullptr;
    filesTree.reset();
    cookbookList.reset();
    rootItem.reset();
}

// Passes the listener on to the child views too, so they can call the application directly without
// going through this class.
void InterfaceUser::addApplicationListener (AppListener* listener)
{
    appListeners.add (listener);
    coverView->appListeners.add (listener);
    filesTree->appListeners.add (listener);
    cookbookList->appListeners.add (listener);
    cookbookHeader->appListeners.add (listener);
    dialogComponent->appListeners.add (listener);
    settingsComponent->listeners.add (listener);
}

//==============================================================================
juce::Rectangle<int> InterfaceUser::placeDialog (int W, int H, int J, int K)
{
    // Areas are computed as doubles, since a product of two ints could overflow. An empty view or
    // empty content gives ratio 0, which avoids a division by zero.
    const auto viewArea = (double) W * (double) H;
    const auto contentArea = (double) J * (double) K;
    const auto ratio = viewArea > 0 && contentArea > 0 ? (float) (contentArea / viewArea) : 0.0f;

    // Content covering 57% or more of the view gets all of it. In a 600 x 400 view (240000) that
    // starts at an area of 136800.
    if (ratio >= 0.57f)
        return { 0, 0, W, H };

    // Leaves a margin of 20 on each side and 10 more in height: 600 x 400 gives 560 x 350. Content
    // of 400 x 340 then fits and is centred at (100, 25).
    const auto availW = max0 (W - 40);
    const auto availH = max0 (max0 (H - 40) - 10);

    if (J < availW && K < availH)
        return { 20 + (availW - J) / 2, 20 + (availH - K) / 2, J, K };

    // Too tall only: the full available height is used and the width grows by 18, up to the limit.
    // In a 600 x 400 view, content of 300 x 400 becomes 318 x 350 at (141, 20).
    if (J < availW)
    {
        const auto w = juce::jmin (availW, J + 18);
        return { 20 + (availW - w) / 2, 20, w, availH };
    }

    // Too wide: the same with the axes swapped. Content of 700 x 100 becomes 560 x 118 at (20,
    // 136). Content too large both ways also ends here if its ratio was below the limit, and gets
    // the whole available area.
    const auto h = juce::jmin (availH, K + 18);
    return { 20, 20 + (availH - h) / 2, availW, h };
}

// Also called by hand when a dialog opens or closes, because the dialog's place depends on the
// size of its content as well as on the window.
void InterfaceUser::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto hdr = headerHeight, ftr = footerHeight, card = cardHeight;

    settingsComponent->setBounds (0, 0, W, H);
    // The three buttons are 30 wide with gaps of 2, counted from the right: at a width of 600 they
    // start at 542, 510 and 478.
    menuButton.setBounds (W - 58, (hdr - 30) / 2, 30, 30);
    aboutButton.setBounds (W - 90, (hdr - 30) / 2, 30, 30);
    configButton.setBounds (W - 122, (hdr - 30) / 2, 30, 30);
    filesTree->setBounds (10, hdr, max0 (W - 20), max0 (H - ftr - hdr - 10));
    cookbookButton.setBounds (0, 0, max0 (hdr), max0 (hdr));

    // The labels end where the start button begins, at W - ftr. An odd card height is rounded up:
    // for 61 each label is 31 high, and the lower one, starting at 30, still ends on the card's
    // edge.
    const auto labelWidth = max0 (max0 (W - 18) - ftr);
    const auto labelHeight = max0 (max0 (card) - card / 2);
    recipeNameLabel.setBounds (18, H - ftr, labelWidth, labelHeight);
    statusTextLabel.setBounds (18, H - ftr + card / 2, labelWidth, labelHeight);

    startButton.setBounds (W - ftr, H - ftr, max0 (max0 (ftr) - 18), max0 (card));
    // Start and cancel share one place; showRunState shows just one of them at a time.
    cancelButton.setBounds (startButton.getBounds());
    // Centres the bar, 8 high, in the strip left between the card and the bottom edge.
    progressBar->setBounds (20, H - ftr + card + (max0 (ftr - card) - 8) / 2, W - 40, 8);
    coverView->setBounds (0, hdr, W, H - ftr - hdr - 10);
    // Has to follow the cover's new bounds, since the size of the cover can change whether its
    // hint fits.
    offerWholeHint();

    auto& content = dialogComponent->getComponentsView();
    dialogComponent->setBounds (placeDialog (W, H, content.getWidth(), content.getHeight()));
}

void InterfaceUser::paint (juce::Graphics& g)
{
    // In state 1 the settings view covers the whole area, so the frame behind it is not drawn.
    if (viewState == 1)
        return;

    const auto W = getWidth(), H = getHeight();
    const auto ftr = footerHeight, card = cardHeight, hdr = headerHeight;

    g.fillAll (paletteColour (TNLookAndFeel::background));

    g.setColour (paletteColour (TNLookAndFeel::panel));
    g.fillRoundedRectangle (18.0f, (float) (H - ftr), (float) max0 (W - 18 - ftr), (float) card, 6.0f);
    // Squares off some of the rounded corners: the small patch fills the top left one, the strip
    // both on the right, where the card meets the start button. Only the bottom left stays round.
    g.fillRect (18, H - ftr, 10, 10);
    g.fillRect (W - ftr - 10, H - ftr, 10, card);

    if (W > 0)
        g.fillRect (0, hdr - 1, W, 1);

    // The divider lies at half the card's height, where the status label starts. Alpha 0x26 is 38
    // of 255, about 15%.
    if (W - ftr > 18)
    {
        g.setColour (paletteColour (TNLookAndFeel::secondary).withAlpha ((juce::uint8) 0x26));
        g.fillRect (18, H - ftr + card / 2, (W - ftr) - 18, 1);
    }
}

//==============================================================================
void InterfaceUser::setViewState (int state, bool force)
{
    // force is for callers whose other inputs changed, such as the busy flag or the recipe's
    // functions, while the state stayed the same; without it the controls would keep their old
    // look.
    if (! force && state == viewState)
        return;

    // Stored before showRunState is called, because that reads viewState and not the parameter.
    viewState = state;
    const bool b = busy.load();
    const bool items = state == 0;
    const bool framed = state == 0 || state == 2;

    showRunState();

    for (juce::Component* c : { (juce::Component*) &menuButton, (juce::Component*) progressBar.get(),
                                (juce::Component*) &cookbookButton, (juce::Component*) &recipeNameLabel,
                                (juce::Component*) &statusTextLabel })
        c->setVisible (framed);

    // A recipe without the matching function gets no button at all, so the enabled state set for
    // it further down does not show.
    aboutButton.setVisible (framed && hasOnAbout);
    configButton.setVisible (framed && hasOnConfig);
    filesTree->setVisible (items);
    coverView->setVisible (items);
    dialogComponent->setVisible (state == 2);
    settingsComponent->setVisible (state == 1);

    // Comes after setVisible, since a component that is not showing cannot take the keyboard focus
    // asked for here.
    if (state == 2)
        dialogComponent->toFront (true);

    menuButton.setEnabled (items);
    progressBar->setEnabled (items);
    aboutButton.setEnabled (hasOnAbout ? items && ! b : items);
    configButton.setEnabled (hasOnConfig ? items && ! b : items);

    // The tree and the cookbook are locked during a run as well as outside state 0.
    filesTree->setEnabled (items && ! b);
    cookbookButton.setEnabled (items && ! b);
    settingsComponent->setEnabled (state == 1);

    repaint();
}

// Works from viewState and the busy flag alone, so it can be called by itself when only the busy
// flag has changed.
void InterfaceUser::showRunState()
{
    const bool b = busy.load();
    const bool items = viewState == 0;

    startButton.setVisible (! b);
    cancelButton.setVisible (b);

    // Undoes the abort caption and tooltip that buttonClicked set, so the next run starts with a
    // plain cancel button again.
    if (! b)
    {
        cancelButton.setButtonText (cancelButtonText);
        cancelButton.setTooltip ({});
    }

    // Run needs the selected recipe's main; Cancel belongs to whatever runs,
    // whichever recipe is selected by now. It stays usable over an open
    // dialog: no recipe can trap the user.
    startButton.setEnabled (hasMain && items && ! b);
    cancelButton.setEnabled ((items || viewState == 2) && b);
}

// Looks for each name as a case-sensitive substring, so the separator between names does not
// matter. "main,onAbout" enables start and about and hides config.
void InterfaceUser::setRecipeFunctions (const juce::String& functions)
{
    hasMain = functions.contains ("main");
    hasOnConfig = functions.contains ("onConfig");
    hasOnAbout = functions.contains ("onAbout");

    startButton.setEnabled (hasMain);
    configButton.setEnabled (hasOnConfig);
    aboutButton.setEnabled (hasOnAbout);

    // Forced because the state itself is unchanged. This also replaces the plain enabling above
    // with one that respects the busy flag and the view state.
    setViewState (viewState, true);
}

// The members keep the full texts; what is shown goes through WrappedText::bounded first. The
// status line is emptied so that no message of the previous recipe remains.
void InterfaceUser::setRecipeInfo (const juce::String& newChef, const juce::String& newTitle,
                                   const juce::String& newDescription, const juce::String& instructions)
{
    chef = newChef;
    title = newTitle;
    description = newDescription;
    coverView->setRecipeTexts (WrappedText::bounded (newChef), WrappedText::bounded (newTitle),
                               WrappedText::bounded (newDescription), WrappedText::bounded (instructions));
    recipeNameLabel.setText (WrappedText::bounded (newTitle), juce::dontSendNotification);
    statusTextLabel.setText ({}, juce::dontSendNotification);
    offerWholeHint();
    repaint();
}

// Must run after anything that can change the hint or its room: resizing, new recipe texts, or
// switching the hint on or off. An empty string removes an earlier tooltip.
void InterfaceUser::offerWholeHint()
{
    // The cover view lies behind the tree, which has the mouse: a hint too
    // long for its card is read whole in the tree's tooltip.
    const auto cut = coverView->isShowingHint() && ! coverView->isHintWhole();
    filesTree->setTooltip (cut ? coverView->getHintText() : juce::String());
}

// Replaces the constructor's fixed colours with the palette's text colour as it is now, so it must
// be called again after a palette change. Start and cancel are left out and keep their own
// colours.
void InterfaceUser::applyPalette()
{
    const auto c = paletteColour (TNLookAndFeel::text);

    setLabelTextColour (statusTextLabel, c);
    setLabelTextColour (recipeNameLabel, c);

    for (auto* button : { &menuButton, &aboutButton, &configButton, &cookbookButton })
        setButtonTextColour (*button, c);
}

// Places the dialog by its new content before showing it, so it does not appear at its former size
// first.
void InterfaceUser::dialogOpened()
{
    resized();
    setViewState (2, true);
}

// Goes back to state 0 whatever was showing before the dialog.
void InterfaceUser::dialogClosed()
{
    resized();
    setViewState (0, true);
}

//==============================================================================
void InterfaceUser::buttonClicked (juce::Button* button)
{
    if (button == &cancelButton)
    {
        // Both presses send the same stopAllJobs call; only the caption changes here. The button
        // stays enabled so that the second press is possible.
        appListeners.call ([] (AppListener& l) { l.stopAllJobs(); });

        // The first press asks the script to stop; the next one aborts it.
        cancelButton.setButtonText (abortButtonText);
        cancelButton.setTooltip ("The recipe was asked to stop. Press again to abort it.");
    }
    else if (button == &menuButton)
    {
        showCommandMenu();
    }
    else if (button == &startButton)
    {
        appListeners.call ([] (AppListener& l) { l.runMainFunction(); });
        // Disabled at once, so a second click cannot ask for another run before the next state
        // update sets the button again. About and config do the same.
        startButton.setEnabled (false);
    }
    else if (button == &aboutButton)
    {
        appListeners.call ([] (AppListener& l) { l.runAboutFunction(); });
        aboutButton.setEnabled (false);
    }
    else if (button == &configButton)
    {
        appListeners.call ([] (AppListener& l) { l.runConfigFunction(); });
        configButton.setEnabled (false);
    }
    else if (button == &cookbookButton)
    {
        // Read before toggling, so that the filter takes the focus only when the panel opens, not
        // when it closes.
        const auto show = ! sidePanel->isPanelShowing();
        sidePanel->showOrHide (show);

        if (show)
            cookbookHeader->focusFilter();
    }
}

// The menu is built anew on each call, so it reflects the current commands. The call returns at
// once, without waiting for a choice.
void InterfaceUser::showCommandMenu()
{
    juce::PopupMenu menu;
    buildCommandMenu (menu);

    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

// Gets clicks on this view itself and on the labels and tree it listens to. A component that has
// an ID leaves the panel open.
void InterfaceUser::mouseDown (const juce::MouseEvent& e)
{
    if (sidePanel->isPanelShowing() && e.eventComponent != nullptr && e.eventComponent->getComponentID().isEmpty())
        sidePanel->showOrHide (false);
}

// Unlike the cookbook button this does not toggle: an open panel stays open and the filter gets
// the focus again.
void InterfaceUser::openCookbook()
{
    sidePanel->showOrHide (true);
    cookbookHeader->focusFilter();
}

void InterfaceUser::closeCookbook()
{
    sidePanel->showOrHide (false);
}

void InterfaceUser::refreshCookbook()
{
    cookbookListeners.call ([] (SidePanelListListener& l) { l.rebuildRecipeList(); });
}

void InterfaceUser::selectRecipeByFile (const juce::String& path)
{
    cookbookListeners.call ([&] (SidePanelListListener& l) { l.selectRecipeByFile (path); });
}

void InterfaceUser::reselectRecipe()
{
    cookbookListeners.call ([] (SidePanelListListener& l) { l.reselectRecipe(); });
}

// The listeners fill the caller's arrays during the call, so the results are there on return.
void InterfaceUser::getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles)
{
    cookbookListeners.call ([&] (SidePanelListListener& l) { l.getInstallerRegistry (files, tools, titles); });
}

void InterfaceUser::setRecipeAsset (const juce::String& asset)
{
    coverView->requestAsset (asset);
}

// The new setting must be in place before offerWholeHint, which asks the cover whether its hint is
// showing.
void InterfaceUser::showCoverHint (bool show)
{
    coverView->setShowHint (show);
    coverView->repaint();
    offerWholeHint();
}

void InterfaceUser::refreshSettings (const NamedStores::Change& change)
{
    settingsComponent->storeEntryChanged (change);
}

void InterfaceUser::setMonitorMode (bool on)
{
    settingsComponent->setMonitorMode (on);
}

void InterfaceUser::showTooltip (int x, int y, const juce::String& text)
{
    appListeners.call ([&] (AppListener& l) { l.showTooltip (x, y, text); });
}

//==============================================================================
juce::String InterfaceUser::buildAboutText (juce::Time buildTime, bool offline)
{
    juce::String text;
    // Only the date comes from buildTime; the number after "-r" is fixed text in this line.
    text << "version " << buildTime.formatted ("%Y-%m-%d-r") << "317" << "\n\n";

    if (offline)
        text << "\n\n[working offline]\n\n";

    text << "\nlatest changes:\n" << lastLines (applicationChanges)
         << "\n\nlatest core changes:\n" << lastLines (coreChanges);
    return text;
}

void InterfaceUser::showAbout()
{
    // Stays false if no listener answers; with several listeners the last one to write decides.
    bool offline = false;
    appListeners.call ([&] (AppListener& l) { l.isOffline (offline); });

    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, "korvantix.app",
                                       buildAboutText (getBuildTime(), offline), "OK", this);
}

//==============================================================================
void InterfaceUser::addLogLine (const juce::String& text)
{
    // Only queues the text. The result of push is not looked at, so the caller does not learn
    // whether the line was stored.
    logQueue.push (text);
}

void InterfaceUser::setMainMessage (const juce::String& text)
{
    messageQueue.push (text);
}

void InterfaceUser::setProgress (double percent)
{
    // Turns a percentage into a fraction: 25 is stored as 0.25. Values outside 0 to 100 are not
    // clamped.
    progress.store (percent / 100.0);
}

void InterfaceUser::isBusy (bool& out)
{
    out = busy.load();
}

// Changes the flag alone. The buttons follow when setViewState or showRunState next runs.
void InterfaceUser::setBusy (const bool newBusy)
{
    busy.exchange (newBusy);
}

void InterfaceUser::startDragging (const juce::var& description, juce::Component* source, const juce::Image& image)
{
    // A zero offset puts the image's top left corner at the pointer. The false keeps the drag
    // inside the application's own windows.
    const juce::Point<int> offset;
    juce::DragAndDropContainer::startDragging (description, source, juce::ScaledImage (image, 1.0), false, &offset);
}

void InterfaceUser::scrollTree (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The cast drops the fraction: a deltaY of 0.25, not reversed, gives -2.5 and so -2, two steps
    // up. Movements below 0.1 give 0 and do not scroll.
    const auto steps = (int) ((wheel.isReversed ? 1.0f : -1.0f) * wheel.deltaY * 10.0f);
    auto& bar = filesTree->getViewport()->getVerticalScrollBar();
    const auto step = bar.getSingleStepSize();
    const auto range = bar.getCurrentRange();
    // Both ends move by the same amount, so the visible length stays the same. The scroll bar
    // itself keeps the range within its limits.
    const auto start = range.getStart() + steps * step;
    const auto end = juce::jmax (range.getEnd() + steps * step, start);
    bar.setCurrentRange ({ start, end });
}

void InterfaceUser::getTreeState (juce::var& out)
{
    out = treeViewState.getDynamicObject() != nullptr ? treeViewState : juce::var (new juce::DynamicObject());
}

// Takes any value, even one that is not an object; getTreeState then hands out an empty object in
// its place.
void InterfaceUser::setTreeState (const juce::var& state)
{
    treeViewState = state;
}
