#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "app/UserPrompts.h"
#include "platform/DesktopOpener.h"
#include "recipes/CatalogueFetcher.h"
#include "recipes/RecipeSignature.h"
#include "recipes/SidePanelHeaderListener.h"
#include "recipes/SidePanelListListener.h"
#include "ui/WrappedText.h"

#include <map>
#include <memory>

/** The cookbook list shown in the side panel: one tall row per recipe.

    A rebuild reads the headers of the recipe files in the recipes folder
    (found with their sub-folders, links followed without cycles, in path
    order), keeps those signed with a built-in key that suit this system,
    orders them by title, notes the tools they miss, registers installer
    recipes and, while the online recipes are shown, merges the catalogue of
    the service server. The catalogue comes from a CatalogueFetcher on its own
    thread: a rebuild never waits for the network; the list rebuilds again
    when the catalogue has arrived.

    Clicking a row selects its recipe, or first offers to install a tool it
    needs; the badge of a row with a newer or an online-only edition offers
    the recipe's page in the browser. The cover view is not the list's: the
    selection reaches it through the application.

    Message thread only (the fetcher's worker hands its result over there).
*/
class SidePanelList : public juce::Component,
                      public juce::ListBoxModel,
                      public SidePanelListListener
{
public:
    /** endpoints default to the service server of the program's settings;
        the built-in publisher keys are the only ones the cookbook trusts. */
    explicit SidePanelList (std::function<CatalogueFetcher::Endpoints()> endpoints = {},
                            CatalogueFetcher::Clock clock = {},
                            juce::StringArray builtInSpices = BuiltInSpices::getList());
    ~SidePanelList() override;

    static constexpr int rowHeight = 130;

    //==============================================================================
    void setFilterText (juce::String text) override;
    void rebuildRecipeList() override;
    void selectRecipeAt (int row) override;
    void selectRecipeByFile (juce::String path) override;
    void getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles) override;
    void selectRecipeByUuid (juce::String uuid) override;
    void reselectRecipe() override;

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override {}
    void selectedRowsChanged (int) override {}
    /** The row's title and description, whole, when the row cannot show all of them. */
    juce::String getTooltipForRow (int row) override;

    /** A row's title and description as they are laid out in a row of that size. */
    struct RowTexts
    {
        WrappedText title, description;
    };

    RowTexts layoutRowTexts (const juce::var& record, int width, int height) const;

    static constexpr float titleHeight = 24.0f, smallestTitleHeight = 18.0f;
    // The description is read, not glanced at: below 16 its letters are too small.
    static constexpr float descriptionHeight = 18.0f, smallestDescriptionHeight = 16.0f;

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** Selects a recipe, or offers to install the first tool it misses. With
        onBadge, a row with an address offers its page in the browser instead. */
    void onRecipeRowAction (int row, bool onBadge);

    /** The palette of a row: up to five colours. */
    static juce::Array<juce::Colour> pickRecipePalette (const juce::String& name, const juce::String& uuid);

    /** The prompts and the opener answer for the list from then on; both must
        outlive it. What the opener could not open reaches the log. */
    void setPrompts (AlertPrompt& prompts) noexcept      { alerts = &prompts; }
    void setOpener (DesktopOpener& opener)              { desktop.use (opener); }

    const juce::Array<juce::var>& getRows() const noexcept  { return rows; }
    juce::String getFilterText() const                      { return filterText; }
    int getNumRebuilds() const noexcept                     { return numRebuilds; }
    juce::Rectangle<int> getBadgeArea() const noexcept      { return badgeArea; }
    juce::ListBox& getListBox() noexcept                    { return listBox; }
    CatalogueFetcher& getCatalogueFetcher() noexcept        { return catalogue; }

    ListenerArray<SidePanelHeaderListener> headerListeners;
    ListenerArray<AppListener> appListeners;

    /** The installer registry: installer recipe files, tool names, installer
        titles, index by index; it only grows. */
    juce::StringArray installerFiles, installerTools, installerTitles;

    juce::Font regularFont, titleFont, boldFont;

private:
    struct LocalFile;

    int rowTextWidth (int listRowWidth) const;
    static juce::Rectangle<float> titleArea (int width, int height);
    static juce::Rectangle<float> descriptionArea (int width, int height);

    /** Verifies a file for the list; idx is a row the file replaces. */
    bool checkRecipeForCache (const juce::String& path, int& idx, juce::var& record);
    void registerInstaller (const juce::String& path, const juce::var& header);
    void addMissingTools (juce::var& record, const juce::var& allowed) const;
    void mergeCatalogue();
    void onCatalogueAttempt (CatalogueFetcher::Outcome, const juce::String& failure);
    void runRowAction (const juce::var& record, bool onBadge);
    void selectRecord (const juce::var& record);
    void askToOpenPage (const juce::var& record);
    void log (const juce::String& line);
    juce::String getSetting (const juce::String& key);

    juce::Array<juce::var> rows;
    juce::ListBox listBox;
    juce::String filterText;
    // The file of the row whose install question was answered with OK: only
    // that row is acted on again when an installer ends.
    juce::String rowAwaitingInstall;
    juce::StringArray askedInstallKeys;
    std::unique_ptr<juce::Drawable> rowLogo;
    juce::Rectangle<int> badgeArea;
    ListenerArray<AppListener> verifierListeners;
    RecipeVerifier verifier;
    std::map<juce::String, juce::String> installerFileByTool, installerDependenciesByTool;

    // Rows checked in this rebuild by uuid: the first row and its "time".
    struct SeenRecipe { int row; juce::var time; };
    std::map<juce::String, SeenRecipe> seenById;

    CatalogueFetcher catalogue;
    bool catalogueFailureLogged = false;
    int numRebuilds = 0;

    NativeAlertPrompt nativeAlerts;
    XdgOpenLauncher xdgOpener;
    AlertPrompt* alerts = &nativeAlerts;
    OpenerInUse desktop { [this] (const juce::String& line) { log (line); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidePanelList)
};
