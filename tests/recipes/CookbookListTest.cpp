// The cookbook list and its header, headless: local recipe rows, installers
// and missing tools, filters and categories, the online catalogue fetched
// from a loopback server, and what a click on a row does.

#include <gtest/gtest.h>

#include "recipes/RecipeCatalogue.h"
#include "recipes/RecipeSelection.h"
#include "recipes/SidePanelHeader.h"
#include "recipes/SidePanelList.h"
#include "support/FakeAppListener.h"
#include "support/FakePrompts.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingOpener.h"
#include "support/TestEnvironment.h"

#include "RecipeFixtures.h"
#include "../ui/TextRecording.h"
#include "ui/TNLookAndFeel.h"

#include <unistd.h>

namespace
{
    using namespace recipes_testing;
    using testing_support::FakeAlertPrompt;
    using testing_support::FakeAppListener;
    using testing_support::LoopbackHttpServer;
    using testing_support::RecordingOpener;
    using testing_support::TemporaryFolder;
    using testing_support::runMessageLoopUntil;

    // The catalogue texts further down spell these two IDs out again in their raw JSON, so a
    // change here has to be made there too, or the online entries no longer meet the local recipes
    // with the same ID.
    const char* const uuidA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
    const char* const uuidB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";

    // Each test gets its own recipe folder, fake listener, loopback server and list. Tests set up
    // files, settings or routes first and then ask for a rebuild, because the list reads them at
    // that point and not when a file is written.
    class CookbookListTest : public ::testing::Test
    {
    protected:
        // The starting state is a single allowed recipe folder, the online recipes hidden and one
        // tool known.
        CookbookListTest()
        {
            app.setStoreEntry ("allowed_folders", "recipes", recipes.getFolder().getFullPathName());
            // "1" hides the online recipes, so nothing is fetched until a test sets "0", which
            // rebuildOnline() does.
            app.setSettingValue ("show_more_recipes", "1");
            // One known tool keeps the store from being empty. With an empty store a recipe's
            // dependencies all count as missing, which is a case of its own in the missing tools
            // test.
            app.setStoreEntry ("allowed_apps", "sox", "/usr/bin/sox");
            makeList();
        }

        // Replaces the list with a fresh one wired to the same fakes. Tests also call it midway to
        // drop what the old list remembers, such as the retry wait after a failed fetch or the
        // tools it has already offered to install.
        void makeList()
        {
            // The old list goes before the new one is built, so two lists are not registered with
            // the fakes at the same time.
            list.reset();
            // The list gets functions for its addresses and its clock, so a test moves time on by
            // adding to the now member. The last argument holds the spice of the built-in key
            // alone, which is why a recipe signed with the user key is refused.
            list = std::make_unique<SidePanelList> (
                [this] { return CatalogueFetcher::Endpoints { server.getUrl ("/time/"), server.getUrl ("/recipes/") }; },
                [this] { return now; },
                juce::StringArray (juce::String (getTestKeys().builtIn.getSpice())));
            list->appListeners.add (&app);
            list->setPrompts (prompts);
            list->setOpener (opener);
        }

        // Signs with the built-in key, so the list accepts the file. The name may contain a
        // subfolder, and writing a name again replaces the recipe, which the loops over cases rely
        // on.
        juce::File write (const juce::String& name, RecipeSpec spec)
        {
            return writeRecipe (recipes.getChildFile (name), spec, getTestKeys().builtIn);
        }

        // The time is passed as text so that a case can also use a value that is not a number. The
        // default equals the time of the online "Beta" entry, which makes that entry no newer than
        // the local file.
        static RecipeSpec spec (const std::string& title, const std::string& uuid, const std::string& time = "1700000000")
        {
            RecipeSpec s;
            s.title = title;
            s.uuid = uuid;
            s.time = time;
            return s;
        }

        /** "title icon" per row, with " url" and " file" when set. */
        juce::StringArray describeRows() const
        {
            juce::StringArray texts;

            for (auto& row : list->getRows())
            {
                juce::StringArray parts (row["title"].toString(), row["icon"].toString(), row["url"].toString());
                // Only the presence of a path is shown, since the temporary folder's name is not
                // known in advance. Tests that need the path compare "filepath" themselves.
                if (row["filepath"].toString().isNotEmpty())
                    parts.add ("file");
                parts.removeEmptyStrings();
                texts.add (parts.joinIntoString (" "));
            }

            return texts;
        }

        // Sets up both steps of a fetch: the probe by POST to "/time/", which has to answer
        // something other than 0, and the GET for the catalogue. The status applies to the
        // catalogue reply only.
        void serveCatalogue (const std::string& body, int status = 200)
        {
            server.addText ("POST", "/time/", "1700000000");
            LoopbackHttpServer::Response response;
            response.status = status;
            response.body.append (body.data(), body.size());
            server.addRoute ("GET", "/recipes/", response);
        }

        /** Rebuilds with the online recipes shown and lets the fetch finish. */
        void rebuildOnline()
        {
            // "0" shows the online recipes, the reverse of the value set by the constructor.
            app.setSettingValue ("show_more_recipes", "0");
            list->rebuildRecipeList();
            // An idle fetcher does not mean that its result is in the rows yet, so callers that
            // expect online rows or a log line wait for those as well. When no fetch is started,
            // the wait ends at once. A failed assertion leaves this helper only, and the calling
            // test goes on.
            ASSERT_TRUE (runMessageLoopUntil ([this] { return ! list->getCatalogueFetcher().isBusy(); }, 20000));
        }

        // Keeps the order of arrival, so a test can check that the probe came before the catalogue
        // request.
        juce::StringArray catalogueRequests() const
        {
            juce::StringArray paths;
            for (auto& r : server.getRequests())
                paths.add (r.method + " " + r.path);
            return paths;
        }

        TemporaryFolder recipes;
        FakeAppListener app;
        // The answers are given to the questions in turn, and the messages asked are kept for the
        // whole test. Counts of questions therefore add up across the steps of a test.
        FakeAlertPrompt prompts;
        RecordingOpener opener;
        LoopbackHttpServer server;
        // The list's clock in milliseconds. It stands still unless a test adds to it, so the retry
        // interval can be checked to the millisecond without waiting.
        juce::uint32 now = 1000000;
        // Declared last and so destroyed first, while the listener, prompts, opener and server it
        // was given still exist.
        std::unique_ptr<SidePanelList> list;
    };

    //==============================================================================
    TEST_F (CookbookListTest, DuplicateIdsKeepTheNewerEditionInEitherOrder)
    {
        // The times belong to the files in name order. The numbers in replacing count from 1, like
        // the file names.
        struct Case { std::vector<std::string> times; const char* kept; std::vector<int> replacing; };
        // Files "1", "2", "3" (titles in that order) share one ID; replacing
        // names the files whose check logs that they replace the kept one.
        const Case cases[] = {
            { { "100", "200" }, "Second", { 2 } },
            { { "100", "100" }, "Second", { 2 } },
            { { "200", "100" }, "First", {} },
            { { "\"b\"", "\"a\"" }, "First", {} },
            // The third compares with the edition kept, not the one dropped.
            { { "100", "300", "200" }, "Second", { 2 } },
        };
        const char* titles[] = { "First", "Second", "Third" };

        for (const auto& c : cases)
        {
            // Files left from the case before would share the same ID and join the comparison, so
            // each case starts with an empty folder.
            recipes.getFolder().deleteRecursively();
            recipes.getFolder().createDirectory();
            juce::StringArray paths;

            // The names "1.recipe", "2.recipe" and so on fix the order in which the files are met,
            // and the expected log depends on that order.
            for (size_t i = 0; i < c.times.size(); ++i)
                paths.add (write (juce::String ((int) i + 1) + ".recipe", spec (titles[i], uuidA, c.times[i])).getFullPathName());

            app.clearCalls();
            list->rebuildRecipeList();

            juce::StringArray expectedLog;
            // Starts at the second file, because the first one meets no other with its ID and logs
            // nothing.
            for (size_t i = 1; i < c.times.size(); ++i)
            {
                // With times 100, 300, 200 the second file is in replacing and logs that it takes
                // over. The third is not, as 200 is older than the 300 now kept, so it logs the
                // "older version" text. Equal times count as a replacement. If "b" and "a" were
                // both read as 0 they would tie and the second would win, but the first is kept.
                const auto replaces = std::find (c.replacing.begin(), c.replacing.end(), (int) i + 1) != c.replacing.end();
                expectedLog.add (replaces ? "recipe file \n" + paths[(int) i] + "\nwith same ID exists already in cache with older or equal version"
                                          : "trying to add to cache " + paths[(int) i] + "\nbut recipe file with same ID exists already in cache and this one is an older version");
            }

            EXPECT_EQ (describeRows(), juce::StringArray (juce::String (c.kept) + " file")) << c.times[1];
            EXPECT_EQ (app.getLogLines(), expectedLog) << c.times[1];
        }
    }

    TEST_F (CookbookListTest, OnlyBuiltInSignedRecipesForThisSystemAreListedInTitleOrder)
    {
        // The file names run against the titles, so a list sorted by file name would show Beta
        // first and fail.
        write ("z.recipe", spec ("Alpha", uuidA));
        write ("a.recipe", spec ("Beta", uuidB));

        auto windows = spec ("Windows only", "cccccccccccccccccccccccccccccccc");
        windows.os = "windows";
        const auto windowsFile = write ("w.recipe", windows);

        // The needed version 0.7.0 is above the current 0.6.5 named in the expected log, so this
        // file is refused for its version although its signature is good.
        auto future = spec ("Future", "dddddddddddddddddddddddddddddddd");
        future.coreVersion = "0.7.0";
        const auto futureFile = write ("f.recipe", future);

        // The system's name is compared without regard to case, so "LINUX" is listed like "linux".
        auto upper = spec ("Upper case", "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
        upper.os = "LINUX";
        write ("u.recipe", upper);

        // The signature itself is made with a real test key, but that key's spice is not among
        // those given to the list in makeList().
        const auto userFile = writeRecipe (recipes.getChildFile ("user.recipe"), spec ("User key", "ffffffffffffffffffffffffffffffff"),
                                           getTestKeys().user);

        list->rebuildRecipeList();

        EXPECT_EQ (describeRows(), juce::StringArray ({ "Alpha file", "Beta file", "Upper case file" }));
        // The log follows the file names f, user, w and not the order of writing. The file
        // u.recipe lies between them and adds no line, because it is accepted.
        EXPECT_EQ (app.getLogLines(), juce::StringArray (
            "this recipe version is not supported. \n" + futureFile.getFullPathName() + "\nplease update this app. needed: 0.7.0, current: 0.6.5",
            "Recipe spice error!\n" + userFile.getFullPathName() + "\n" + RecipeVerifier::unknownSpice,
            "recipe \n" + windowsFile.getFullPathName() + "\nis not compatible with this Operating System. Only windows"));
    }

    TEST_F (CookbookListTest, TheSearchFollowsLinksWithoutCycles)
    {
        // This folder is not an allowed one, so its recipe can only be found through the link made
        // below.
        TemporaryFolder outside;
        writeRecipe (outside.getChildFile ("linked.recipe"), spec ("Linked", uuidB), getTestKeys().builtIn);
        write ("sub/own.recipe", spec ("Own", uuidA));

        ASSERT_EQ (symlink (outside.getFolder().getFullPathName().toRawUTF8(),
                            recipes.getChildFile ("sub/outside").getFullPathName().toRawUTF8()), 0);
        // This link leads from a subfolder back to the top, so a search that did not notice
        // folders it had already visited would go round through sub/loop/sub/loop.
        ASSERT_EQ (symlink (recipes.getFolder().getFullPathName().toRawUTF8(),
                            recipes.getChildFile ("sub/loop").getFullPathName().toRawUTF8()), 0);

        list->rebuildRecipeList();
        EXPECT_EQ (describeRows(), juce::StringArray ({ "Linked file", "Own file" }));
        // The empty log is part of the check: meeting own.recipe a second time through the loop
        // would log that a recipe with the same ID exists already.
        EXPECT_EQ (app.getLogLines(), juce::StringArray());
    }

    TEST_F (CookbookListTest, MissingToolsPutTheInstallersOwnNeedsFirst)
    {
        // The installer provides toolA and toolC and itself needs toolB and sox. As sox is in the
        // store, toolB is the only need it adds.
        auto installerA = spec ("Tool A setup", "11111111111111111111111111111111");
        installerA.type = "installer";
        installerA.extraLines = { "\"cmds_install\": \"toolA,toolC\"", "\"dependencies\": \"toolB,sox\"" };
        const auto installerFile = write ("installers/a.recipe", installerA);

        struct Case { const char* dependencies; const char* ignore; bool emptyStore; const char* expected; const char* icon; };
        // For "toolA" the expected text is "toolB,toolA": the installer's own missing tool has to
        // come before the tool it installs. Ignoring " toolA" still leaves toolB, which shows that
        // the blank is trimmed and that the installer's needs are added even when its tool is
        // ignored.
        const Case cases[] = {
            { "toolA", "", false, "toolB,toolA", "install" },
            { "toolA", " toolA", false, "toolB", "install" },
            { "toolX", "toolX", false, "", "" },           // nothing to install, no badge
            { "sox", "", false, "", "" },                  // available
            { "toolA,sox", "", true, "toolA,sox", "install" },   // empty store: all missing, installer needs not added
        };

        for (const auto& c : cases)
        {
            auto needy = spec ("Needy", uuidA);
            needy.extraLines = { "\"dependencies\": \"" + std::string (c.dependencies) + "\"",
                                 "\"ignore_dependencies\": \"" + std::string (c.ignore) + "\"" };
            write ("needy.recipe", needy);

            // Removing the tool is not undone, so the case with the empty store has to stay last.
            // Any case placed after it would run without sox.
            if (c.emptyStore)
                app.removeStoreValue ("allowed_apps", "sox");

            list->rebuildRecipeList();
            // The installer has been read from its subfolder but is not a row, so the needy recipe
            // stands alone.
            ASSERT_EQ (list->getRows().size(), 1) << c.dependencies;
            EXPECT_EQ (list->getRows()[0]["install_dependencies"].toString(), c.expected) << c.dependencies << c.ignore;
            EXPECT_EQ (list->getRows()[0]["icon"].toString(), c.icon) << c.dependencies << c.ignore;
        }

        // Checked after the last case. The registry names toolA only, although the installer's
        // "cmds_install" lists toolC as well.
        juce::StringArray files, tools, titles;
        list->getInstallerRegistry (files, tools, titles);
        EXPECT_EQ (files, juce::StringArray (installerFile.getFullPathName()));
        EXPECT_EQ (tools, juce::StringArray ("toolA"));
        EXPECT_EQ (titles, juce::StringArray ("Tool A setup"));
    }

    // The badge counts the tools a row still needs, in the singular for one.
    TEST_F (CookbookListTest, TheInstallBadgeSaysHowManyToolsInWords)
    {
        auto installer = spec ("Tool A setup", "11111111111111111111111111111111");
        installer.type = "installer";
        installer.extraLines = { "\"cmds_install\": \"toolA\"", "\"dependencies\": \"toolB\"" };
        write ("installers/a.recipe", installer);

        // The dependencies are the recipe's own, while the badge counts what is left to install
        // after the installer's needs are added.
        struct Case { const char* dependencies; const char* badge; };
        const Case cases[] = {
            { "toolB", "install1tool" },            // the recorded glyphs leave the blanks out
            { "toolA", "install2tools" },           // toolA and the installer's own toolB
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.dependencies);
            auto needy = spec ("Needy", uuidA);
            needy.extraLines = { "\"dependencies\": \"" + std::string (c.dependencies) + "\"" };
            write ("needy.recipe", needy);
            // The size comes first, because the row below is painted at the width the list box
            // reports.
            list->setSize (420, 600);
            list->rebuildRecipeList();
            ASSERT_EQ (list->getRows().size(), 1);
            ASSERT_EQ (list->getRows()[0]["icon"].toString(), "install");

            const auto width = list->getListBox().getVisibleRowWidth();
            juce::Image image (juce::Image::ARGB, width, SidePanelList::rowHeight, true);
            // The text handed over holds the characters of the row's title, version and badge,
            // including both digits used by the cases. A badge with other words or numbers needs
            // them added here.
            ui_testing::TextRecordingContext context (image, "Needyv1.0install12tools");
            {
                // The inner block ends the drawing before the recorded glyphs are read.
                juce::Graphics g (context);
                list->paintListBoxItem (0, g, width, SidePanelList::rowHeight, false);
            }

            // The label is wider than the badge's own area, so the search area gets 12 pixels more
            // on the left and right and reaches down to the row's lower edge.
            const auto badge = list->getBadgeArea().toFloat().expanded (12.0f, 0.0f).withBottom ((float) SidePanelList::rowHeight);
            // A glyph counts by its centre, which leaves out the title and version even where a
            // box only touches the edge of the badge area.
            EXPECT_EQ (context.lines ([&] (const auto& glyph) { return badge.contains (glyph.box.getCentre()); }),
                       juce::StringArray (c.badge));
        }
    }

    TEST_F (CookbookListTest, FilterAndCategories)
    {
        // The same tag is spelled "Loudness" here and "loudness" in the next recipe. The expected
        // categories hold it once, in the spelling met first, and hold neither "audio" nor
        // "installer".
        auto loud = spec ("Loudness meter", uuidA);
        loud.extraLines = { "\"tags\": \"audio, Loudness\"" };
        write ("1.recipe", loud);

        auto other = spec ("Trimmer", uuidB);
        other.extraLines = { "\"tags\": \"loudness,installer,video\"" };
        write ("2.recipe", other);

        // An installer's tags must not bring its row back: its "Video" tag matches the filter
        // "VIDEO" below, yet only Trimmer is expected.
        auto setup = spec ("Setup", "cccccccccccccccccccccccccccccccc");
        setup.type = "installer";
        setup.extraLines = { "\"tags\": \"installer,Video\"", "\"cmds_install\": \"x\"" };
        write ("3.recipe", setup);

        SidePanelHeader header;
        // The two are joined in both directions: the list hands its categories to the header, and
        // the header hands the filter text to the list.
        list->headerListeners.add (&header);
        header.listListeners.add (list.get());

        list->rebuildRecipeList();
        EXPECT_EQ (header.categories, juce::StringArray ({ "Loudness", "video" }));

        struct Case { const char* filter; juce::StringArray rows; };
        // A filter is looked for in the title, the tags and the description without regard to
        // case, and one hit is enough. No match gives an empty list.
        const Case cases[] = {
            { "TRIM", { "Trimmer file" } },        // title, any case
            { "VIDEO", { "Trimmer file" } },       // tags only; installers are never rows
            { "for tests", { "Loudness meter file", "Trimmer file" } },  // description
            { "nothing like it", {} },
        };

        for (const auto& c : cases)
        {
            header.getFilterField().setText (c.filter, true);
            // The header passes the text on later through the message loop, so the rows can only
            // be checked once the list reports the new filter.
            ASSERT_TRUE (runMessageLoopUntil ([&] { return list->getFilterText() == c.filter; })) << c.filter;
            EXPECT_EQ (describeRows(), c.rows) << c.filter;
        }

        // The menu offers the categories and "clear"; an answer that a
        // rebuild has made stale counts as "clear".
        auto menu = header.makeCategoryMenu();
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().isSeparator ? "-" : juce::String (it.getItem().itemID) + " " + it.getItem().text);
        EXPECT_EQ (items, juce::StringArray ({ "1 Loudness", "2 video", "-", "3 clear" }));

        // The answer is the item's number, counted from 1, so 1 picks "Loudness". It matches the
        // tags of both recipes, whichever way they are spelled.
        header.categoryMenuCallback (1);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return list->getFilterText() == "Loudness"; }));
        EXPECT_EQ (describeRows(), juce::StringArray ({ "Loudness meter file", "Trimmer file" }));

        // 0 is the menu's answer when it is closed without a choice, and it leaves the filter as
        // it was.
        header.categoryMenuCallback (0);
        EXPECT_EQ (list->getFilterText(), "Loudness");

        juce::StringArray fewer ("video");
        header.setCategories (fewer);
        // 2 stood for "video" when the menu was built. With one category left it is one past the
        // end, the place of "clear", so the filter is emptied and no wrong category is picked.
        header.categoryMenuCallback (2);
        EXPECT_EQ (header.getFilterField().getText(), "");
        // The field is empty at once, but the list's filter follows through the message loop.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return list->getFilterText().isEmpty(); }));

        header.categories.clear();
        items.clear();
        auto empty = header.makeCategoryMenu();
        for (juce::PopupMenu::MenuItemIterator it (empty); it.next();)
            items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
        // Without categories "clear" moves up to number 1. A separator would show up here as an
        // extra item, so this also checks that none is added.
        EXPECT_EQ (items, juce::StringArray ("1 clear"));
    }

    TEST_F (CookbookListTest, HeaderTogglesEscapesAndLetsKeyCommandsThrough)
    {
        SidePanelHeader header;
        header.appListeners.add (&app);
        header.listListeners.add (list.get());

        // This stores the setting too and is the first of the three calls expected below. The
        // rebuild count is read after it, so only the clicks are measured.
        header.setShowMoreState (false);
        const auto before = list->getNumRebuilds();
        auto& toggle = header.getOnlineToggle();

        toggle.triggerClick();
        // triggerClick() acts through the message loop, so the test waits for the rebuild before
        // it looks at the button.
        runMessageLoopUntil ([&] { return list->getNumRebuilds() > before; });
        EXPECT_EQ (toggle.getButtonText(), "show more");
        EXPECT_FALSE (toggle.getToggleState());
        toggle.triggerClick();
        runMessageLoopUntil ([&] { return list->getNumRebuilds() > before + 1; });
        EXPECT_EQ (toggle.getButtonText(), "show less");
        // The first "0" comes from setShowMoreState (false). The first click stores "1" and offers
        // "show more", and the second stores "0" and offers "show less".
        EXPECT_EQ (app.getCallsOf ("setSetting"), juce::StringArray ({ "show_more_recipes, 0", "show_more_recipes, 1", "show_more_recipes, 0" }));
        EXPECT_EQ (list->getNumRebuilds(), before + 2);

        auto& field = header.getFilterField();
        field.setText ("abc", true);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return list->getFilterText() == "abc"; }));
        const auto typed = list->getNumRebuilds();
        // Escape does not wait for the message loop as typing does: the field is cleared and the
        // list rebuilt exactly once before the call returns.
        header.textEditorEscapeKeyPressed (field);
        EXPECT_EQ (field.getText(), "");
        EXPECT_EQ (list->getNumRebuilds(), typed + 1);

        // Ctrl+. belongs to the window's key commands; Ctrl+A still selects.
        EXPECT_FALSE (field.keyPressed (juce::KeyPress ('.', juce::ModifierKeys::commandModifier, '.')));
        // A key press that returns false was not used by the field, so it can go on to the window.
        // The empty text afterwards shows that neither key was typed as a character.
        EXPECT_FALSE (field.keyPressed (juce::KeyPress ('q', juce::ModifierKeys::altModifier, 'q')));
        EXPECT_EQ (field.getText(), "");
        // The same key without a modifier has to be typed as usual, so the field may not refuse
        // the full stop itself.
        EXPECT_TRUE (field.keyPressed (juce::KeyPress ('.', juce::ModifierKeys(), '.')));
        EXPECT_EQ (field.getText(), ".");
        EXPECT_TRUE (field.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a')));
        EXPECT_EQ (field.getHighlightedText(), ".");
    }

    //==============================================================================
    TEST_F (CookbookListTest, CataloguesThatCannotBeReadLeaveTheLocalRowsAndAreLoggedOnce)
    {
        write ("a.recipe", spec ("Alpha", uuidA));
        const auto url = server.getUrl ("/recipes/").toString (false);

        struct Case { const char* name; std::string body; int status; juce::String failure; };
        // Each body fails in one way only. "[]" with status 503 would be a good catalogue, so the
        // status alone refuses it. The large body is a valid empty array of 9437186 bytes, over
        // the limit of 8388608. The nested one has only 200000 bytes, so its depth and not its
        // size is the reason.
        const Case cases[] = {
            { "empty", "", 200, "the catalogue is no JSON array" },
            { "cut off", "[{", 200, "the catalogue is no JSON array" },
            { "object", "{}", 200, "the catalogue is no JSON array" },
            { "html 404", "<html><body>Not found</body></html>", 404, "status 404 for " + url },
            { "503", "[]", 503, "status 503 for " + url },
            { "9 MiB", "[" + std::string ((size_t) 9 << 20, ' ') + "]", 200,
              "the reply is larger than 8388608 bytes: " + url },
            { "nested", std::string (100000, '[') + std::string (100000, ']'), 200, "the catalogue is nested too deeply" },
        };

        for (const auto& c : cases)
        {
            // The clock stands still here, so the retry wait after the failure before would stop
            // the next fetch. A new list starts without that wait.
            makeList();
            app.clearCalls();
            serveCatalogue (c.body, c.status);

            rebuildOnline();
            // The line is logged through the message loop and may come after the fetcher has gone
            // idle.
            ASSERT_TRUE (runMessageLoopUntil ([this] { return app.getLogLines().size() == 1; })) << c.name;

            EXPECT_EQ (describeRows(), juce::StringArray ("Alpha file")) << c.name;
            EXPECT_EQ (app.getLogLines(), juce::StringArray ("the online recipes could not be read: " + c.failure)) << c.name;
        }
    }

    TEST_F (CookbookListTest, CatalogueEntriesMergeFromTheKeysTheListReads)
    {
        // Both local files carry the default time 1700000000. The online Alpha is newer and marks
        // its row as an update, while the online Beta is equally old and changes nothing.
        write ("a.recipe", spec ("Alpha", uuidA));
        write ("b.recipe", spec ("Beta", uuidB));

        // The entries cover what the list has to refuse or ignore: another system, line breaks in
        // texts, installers, a version that is too new, fields only a local recipe may set,
        // addresses that are no plain web page, and elements that are no objects. The raw string
        // keeps \n and \r as JSON escapes, so they become control characters only when the
        // catalogue is parsed.
        serveCatalogue (R"([
            { "title": "Win only", "uuid": "cccccccccccccccccccccccccccccc03", "os": "windows", "core_version": "0.6.0" },
            { "title": "Evil\nline", "uuid": "cccccccccccccccccccccccccccccc04", "os": "Windows\r\nfake line", "core_version": "0.6.0" },
            { "title": "Tool setup", "uuid": "cccccccccccccccccccccccccccccc05", "os": "linux", "type": "installer" },
            { "title": "Capital installer", "uuid": "cccccccccccccccccccccccccccccc06", "os": "linux", "type": "Installer",
              "url": "https://example.org/cap" },
            { "title": "Future", "uuid": "cccccccccccccccccccccccccccccc07", "os": "linux", "core_version": "0.7.0" },
            { "title": "Alpha online", "uuid": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "os": "linux", "time": "1800000000",
              "url": "https://example.org/alpha" },
            { "title": "Beta online", "uuid": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2", "os": "linux", "time": "1700000000",
              "url": "https://example.org/beta" },
            { "title": "Sneaky", "uuid": "cccccccccccccccccccccccccccccc08", "os": "LINUX", "url": "https://example.org/s",
              "filepath": "/etc/passwd", "dependencies": "ffmpeg", "install_dependencies": "ffmpeg", "icon": "install" },
            { "title": "Local page", "uuid": "cccccccccccccccccccccccccccccc09", "os": "linux", "url": "file:///etc/passwd" },
            { "title": "With user", "uuid": "cccccccccccccccccccccccccccccc10", "os": "linux", "url": "https://me:pw@example.org/" },
            "not an object",
            [ "nor this" ]
        ])");

        rebuildOnline();
        // The two local rows are there before the catalogue arrives, so only a count above 2 shows
        // that it has been merged.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return list->getRows().size() > 2; }));

        // Local recipes come first in title order, then the online ones in the catalogue's own
        // order, so "Local page" stays behind "Sneaky". An updated row keeps its local title. The
        // file address and the one with a user name are dropped, but their rows remain. The type
        // "Installer" with a capital letter does not count as an installer.
        EXPECT_EQ (describeRows(), juce::StringArray ({
            "Alpha update https://example.org/alpha file",
            "Beta file",
            "Capital installer download https://example.org/cap",
            "Sneaky download https://example.org/s",
            "Local page download",
            "With user download" }));

        const auto sneaky = list->getRows()[3];
        EXPECT_FALSE (sneaky.hasProperty ("filepath"));
        EXPECT_FALSE (sneaky.hasProperty ("dependencies"));
        // The entry's own "install_dependencies" is not taken over, so a catalogue cannot make a
        // row ask for tools. Its icon is "download" for the same reason, although the entry says
        // "install".
        EXPECT_EQ (sneaky["install_dependencies"].toString(), "");

        // Each control character becomes one blank: "Evil\nline" is logged with one blank, and
        // "\r\n" leaves two before "fake line". A server text therefore cannot start a log line of
        // its own.
        EXPECT_EQ (app.getLogLines(), juce::StringArray ({
            "recipe Win only in json is not compatible with this Operating System. Only windows",
            "recipe Evil line in json is not compatible with this Operating System. Only Windows  fake line",
            "Tool setup is an installer",
            "recipe Future (cccccccccccccccccccccccccccccc07) in json is not supported. needed: 0.7.0, current: 0.6.5" }));

        // Typing filters the kept catalogue: no further request.
        const auto requests = server.countRequests();
        list->setFilterText ("sneak");
        EXPECT_EQ (describeRows(), juce::StringArray ("Sneaky download https://example.org/s"));
        EXPECT_EQ (server.countRequests(), requests);

        // Offline, the catalogue fetched earlier still shows.
        app.offline = true;
        list->setFilterText ({});
        // The two local rows and the four online-only ones, all from the catalogue that is kept in
        // memory.
        EXPECT_EQ (list->getRows().size(), 6);
    }

    TEST_F (CookbookListTest, TheCatalogueIsAskedForOnlyWhenShownOnlineAndOnce)
    {
        serveCatalogue ("[]");

        // Offline, or the online recipes hidden: nothing is asked.
        app.offline = true;
        app.setSettingValue ("show_more_recipes", "0");
        // The first rebuild is offline with the online recipes shown, and the second is online
        // with them hidden. Each condition has to prevent the request by itself.
        list->rebuildRecipeList();
        app.offline = false;
        app.setSettingValue ("show_more_recipes", "1");
        list->rebuildRecipeList();
        EXPECT_FALSE (list->getCatalogueFetcher().isBusy());
        EXPECT_EQ (server.countRequests(), 0);

        // A server whose "/time/" says 0 is offline: no catalogue request.
        server.addText ("POST", "/time/", "0");
        rebuildOnline();
        // The probe's answer decides whether the second step happens, so the catalogue address is
        // not asked at all.
        EXPECT_EQ (catalogueRequests(), juce::StringArray ("POST /time/"));

        // Five typed characters after the retry interval: one probe and one fetch.
        now += CatalogueFetcher::retryIntervalMs;
        server.addText ("POST", "/time/", "1700000000");
        // Forgets the probe that failed, so the final check sees only what the typing causes.
        server.clearRequests();
        SidePanelHeader header;
        header.listListeners.add (list.get());

        // The loop does not let messages run between the texts, so the five changes arrive like
        // fast typing.
        for (auto typed : { "l", "lo", "lou", "loud", "loudn" })
            header.getFilterField().setText (typed, true);

        // An empty array is a catalogue that was read, so hasEntries() becomes true for "[]" and
        // the two texts typed afterwards cause no new request.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return list->getCatalogueFetcher().hasEntries(); }));
        for (auto typed : { "loudne", "l" })
            header.getFilterField().setText (typed, true);

        ASSERT_TRUE (runMessageLoopUntil ([this] { return list->getFilterText() == "l"; }));
        EXPECT_EQ (catalogueRequests(), juce::StringArray ({ "POST /time/", "GET /recipes/" }));
    }

    TEST_F (CookbookListTest, AFailedFetchIsRetriedAtMostEvery30Seconds)
    {
        serveCatalogue ("[]", 503);

        rebuildOnline();
        // Two requests make one attempt: the probe, which succeeds, and the catalogue, which
        // answers 503.
        EXPECT_EQ (server.countRequests(), 2);

        // One millisecond before the interval is over nothing may be asked, and the rebuild goes
        // on with the local rows.
        now += CatalogueFetcher::retryIntervalMs - 1;
        rebuildOnline();
        EXPECT_EQ (server.countRequests(), 2);

        now += 1;
        rebuildOnline();
        // The added millisecond reaches the interval exactly, and that is enough for a second
        // attempt with two more requests.
        EXPECT_EQ (server.countRequests(), 4);
        // The second attempt failed in the same way as the first, and the repeated failure adds no
        // further line.
        EXPECT_EQ (app.getLogLines().size(), 1);

        serveCatalogue (R"([{ "title": "Online", "uuid": "cccccccccccccccccccccccccccccc01", "os": "linux" }])");
        // The interval runs again from the latest attempt, so the clock has to move on by a whole
        // interval before the good catalogue is fetched.
        now += CatalogueFetcher::retryIntervalMs;
        rebuildOnline();
        ASSERT_TRUE (runMessageLoopUntil ([this] { return list->getRows().size() == 1; }));
        EXPECT_EQ (describeRows(), juce::StringArray ("Online download"));
    }

    TEST_F (CookbookListTest, ASilentOrTricklingServerNeverHoldsARebuild)
    {
        // Every recipe needs an ID of its own, or the duplicates would be dropped and the count of
        // 4 below would fail. The number is padded to 31 characters behind the "a", which gives
        // the usual 32.
        for (int i = 0; i < 4; ++i)
            write (juce::String (i) + ".recipe", spec ("Recipe " + std::to_string (i), ("a" + juce::String (i).paddedLeft ('0', 31)).toStdString()));

        // A byte every ten seconds: a rebuild that waited for the catalogue
        // would be ended by the test's time-out.
        LoopbackHttpServer::Response trickle;
        // The body is a valid empty array of 42 bytes. At one byte every ten seconds it takes
        // about seven minutes, far longer than any wait in this test.
        trickle.body.append ("[                                        ]", 42);
        trickle.trickleBytes = 1;
        trickle.trickleIntervalMs = 10000;

        // held is the path on which the server keeps the request waiting, and route sets up the
        // replies for the case.
        struct Case { const char* name; const char* held; std::function<void()> route; };
        const Case cases[] = {
            { "silent probe", "/time/", [this] { server.addSilentRoute ("POST", "/time/"); } },
            { "silent catalogue", "/recipes/", [this] { server.addText ("POST", "/time/", "1700000000"); server.addSilentRoute ("GET", "/recipes/"); } },
            { "trickling catalogue", "/recipes/", [&] { server.addText ("POST", "/time/", "1700000000"); server.addRoute ("GET", "/recipes/", trickle); } },
        };

        for (const auto& c : cases)
        {
            server.removeAllRoutes();
            c.route();
            // Two cases hold the same path, so the number of requests so far is taken before the
            // new list starts its own. Otherwise an earlier request could pass for the new one.
            const auto asked = server.getRequestsFor (c.held).size();
            // Also destroys the list of the case before while its transfer may still be waiting
            // for the server, so stopping a transfer is tested along the way.
            makeList();

            // The attempt the rebuild starts is still under way when it returns.
            app.setSettingValue ("show_more_recipes", "0");
            list->rebuildRecipeList();
            EXPECT_TRUE (list->getCatalogueFetcher().isBusy()) << c.name;

            for (int i = 0; i < 3; ++i)
            {
                // Switches between hidden and shown six times in a row while the attempt is still
                // open. The four local rows have to be there each time, without waiting for an
                // answer.
                for (auto* showMore : { "0", "1" })
                {
                    app.setSettingValue ("show_more_recipes", showMore);
                    list->rebuildRecipeList();
                    EXPECT_EQ (list->getRows().size(), 4) << c.name;
                }
            }

            // The rebuilds came back while the server holds the request.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return server.getRequestsFor (c.held).size() > asked; }, 30000)) << c.name;
        }

        list.reset();   // stops the transfer under way
    }

    //==============================================================================
    TEST_F (CookbookListTest, ClicksSelectOfferInstallsAndOpenPages)
    {
        // The installer makes toolA something the list can offer to install. It is not a row
        // itself, so the rows are Alpha at 0, Needy at 1 and Online at 2.
        auto installer = spec ("Tool setup", "11111111111111111111111111111111");
        installer.type = "installer";
        installer.extraLines = { "\"cmds_install\": \"toolA\"" };
        const auto installerFile = write ("setup.recipe", installer);

        auto needy = spec ("Needy", uuidB);
        needy.extraLines = { "\"dependencies\": \"toolA\"" };
        const auto needyFile = write ("needy.recipe", needy);
        const auto alphaFile = write ("alpha.recipe", spec ("Alpha", uuidA));

        serveCatalogue (R"([
            { "title": "Alpha", "uuid": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "os": "linux", "time": "1800000000", "url": "https://example.org/alpha" },
            { "title": "Online", "uuid": "cccccccccccccccccccccccccccccc01", "os": "linux", "url": "https://example.org/online" }
        ])");
        rebuildOnline();
        ASSERT_TRUE (runMessageLoopUntil ([this] { return list->getRows().size() == 3; }));
        ASSERT_EQ (describeRows(), juce::StringArray ({ "Alpha update https://example.org/alpha file", "Needy install file",
                                                        "Online download https://example.org/online" }));
        app.clearCalls();

        // Update and download badges ask before the browser opens.
        prompts.answers = { true, false };
        // The second argument tells whether the click hit the badge. Row 0 gets the answer OK and
        // opens its page, while row 2 gets Cancel and opens nothing, so one address is expected
        // from two questions.
        list->onRecipeRowAction (0, true);
        list->onRecipeRowAction (2, true);
        EXPECT_EQ (prompts.getMessagesOf ("askOkCancel"), juce::StringArray ({ "open browser to download recipe?", "open browser to download recipe?" }));
        EXPECT_EQ (opener.opened, juce::StringArray ("url https://example.org/alpha"));

        // Beside the badge: the local row selects, the online-only one has nothing to select.
        list->onRecipeRowAction (0, false);
        list->onRecipeRowAction (2, false);
        EXPECT_EQ (app.getCallsOf ("selectRecipe"), juce::StringArray (alphaFile.getFullPathName() + ", true"));

        // A missing tool is offered once; after Cancel the recipe is selected.
        app.clearCalls();
        prompts.answers = { false };
        list->onRecipeRowAction (1, false);
        list->onRecipeRowAction (1, false);
        // Two questions came from the badges above and one from the first click on Needy. The
        // second click adds none, but both clicks select the recipe.
        EXPECT_EQ (prompts.getMessagesOf ("askOkCancel").size(), 3);
        EXPECT_EQ (prompts.getMessagesOf ("askOkCancel")[2], "This recipe needs 'toolA' to be installed.\nDo this now?");
        EXPECT_EQ (app.getCallsOf ("selectRecipe"), juce::StringArray (needyFile.getFullPathName() + ", true",
                                                                       needyFile.getFullPathName() + ", true"));

        // With OK the installer is selected and its install function runs.
        makeList();
        // The new list has forgotten that toolA was already offered, so it asks again. With the
        // online recipes hidden the rows are Alpha and Needy.
        app.setSettingValue ("show_more_recipes", "1");
        list->rebuildRecipeList();
        app.clearCalls();
        prompts.answers = { true };
        // The path is given in capitals to show that the row is found without regard to case.
        list->selectRecipeByFile (needyFile.getFullPathName().toUpperCase());
        EXPECT_EQ (app.getCallsOf ("selectRecipe"), juce::StringArray (installerFile.getFullPathName() + ", true"));
        EXPECT_EQ (app.getCallsOf ("runRecipeFunction"), juce::StringArray ("korvantix_install"));
        // The installer is what the listener is told to select, but the highlighted row stays the
        // one that needs the tool.
        EXPECT_EQ (list->getListBox().getSelectedRow(), 1);

        // The job's clean-up acts on the same row again, which now selects it.
        list->reselectRecipe();
        // The offer for this row was already made, so the second pass goes straight to selecting
        // the recipe and does not start the installer again.
        EXPECT_EQ (app.getCallsOf ("selectRecipe").size(), 2);
        EXPECT_EQ (app.getCallsOf ("selectRecipe")[1], needyFile.getFullPathName() + ", true");
    }

    TEST_F (CookbookListTest, AfterAnInstallOnlyTheRowThatStartedItIsActedOnAgain)
    {
        auto installer = spec ("Tool setup", "11111111111111111111111111111111");
        installer.type = "installer";
        installer.extraLines = { "\"cmds_install\": \"toolA\"" };
        write ("setup.recipe", installer);

        auto needy = spec ("Needy", uuidB);
        needy.extraLines = { "\"dependencies\": \"toolA\"" };
        const auto needyFile = write ("needy.recipe", needy);
        write ("alpha.recipe", spec ("Alpha", uuidA));
        list->rebuildRecipeList();
        ASSERT_EQ (describeRows(), juce::StringArray ({ "Alpha file", "Needy install file" }));

        // Clears the recorded calls before it acts, so checks on what an earlier step did have to
        // come before it is used.
        const auto reselectDoesNothing = [this]
        {
            app.clearCalls();
            list->reselectRecipe();
            return app.getCalls().isEmpty();
        };

        // The question is asked once per list, so each install starts from a new one. The click is
        // beside the badge, and OK starts the installer.
        const auto installFromRow = [this] (int row)
        {
            makeList();
            list->rebuildRecipeList();
            prompts.answers = { true };
            list->onRecipeRowAction (row, false);
        };

        // An install the list did not start (the settings view, "-run"), before
        // and after a row was chosen: nothing is selected and nothing asked.
        EXPECT_TRUE (reselectDoesNothing());
        // Alpha needs no tool, so this click only selects it and leaves no install to come back
        // to.
        list->onRecipeRowAction (0, false);
        EXPECT_TRUE (reselectDoesNothing());
        EXPECT_TRUE (prompts.getMessagesOf ("askOkCancel").isEmpty());

        // Cancel at the row's question starts nothing either.
        prompts.answers = { false };
        list->onRecipeRowAction (1, false);
        // Cancel selects the recipe but remembers no install, so there is nothing to act on again.
        EXPECT_TRUE (reselectDoesNothing());

        // OK starts the installer; its end acts on that row again, found by its
        // file although a new recipe now sorts before it, and only once.
        installFromRow (1);
        EXPECT_EQ (app.getCallsOf ("runRecipeFunction"), juce::StringArray ("korvantix_install"));

        write ("aardvark.recipe", spec ("Aardvark", "cccccccccccccccccccccccccccccc07"));
        list->rebuildRecipeList();
        // Aardvark and Alpha now come first, so Needy has moved from row 1 to row 2. A remembered
        // row number would lead to Alpha.
        ASSERT_EQ (list->getRows()[2]["filepath"].toString(), needyFile.getFullPathName());
        app.clearCalls();

        list->reselectRecipe();
        EXPECT_EQ (app.getCallsOf ("selectRecipe"), juce::StringArray (needyFile.getFullPathName() + ", true"));
        EXPECT_EQ (list->getListBox().getSelectedRow(), 2);
        // The first call used up the remembered row, so the end of a later, unrelated install does
        // not select Needy again.
        EXPECT_TRUE (reselectDoesNothing());

        // A row chosen while the install ran is the one the user wants now.
        installFromRow (2);
        // Row 0 is now Aardvark. Choosing it drops the remembered install, so the installer's end
        // does not pull the selection back to Needy.
        list->onRecipeRowAction (0, false);
        EXPECT_TRUE (reselectDoesNothing());
    }

    TEST_F (CookbookListTest, PalettesByNameOrByUuid)
    {
        // index is the entry of RecipePalettes whose colours are expected for the given name and
        // ID.
        struct Case { const char* name; const char* uuid; size_t index; };
        // A known name is enough without an ID. Names are compared with their case, so "olive
        // bronze" is not found and the ID decides, giving 6 as it does with no name at all. An
        // empty ID gives entry 1 and "00000007" gives entry 8, seven further on.
        const Case cases[] = {
            { "Olive Bronze", "", 7 },
            { "Clean Slate", "a93812742ae2404abe41b82dfe482013", 6 },
            { "olive bronze", "a93812742ae2404abe41b82dfe482013", 6 },
            { "", "a93812742ae2404abe41b82dfe482013", 6 },
            { "", "", 1 },
            { "", "80000000", 1 },          // the one value without a positive counterpart
            { "", "00000007", 8 },
        };

        for (const auto& c : cases)
        {
            juce::Array<juce::Colour> expected;
            for (auto& hex : juce::StringArray::fromTokens (RecipePalettes[c.index].colours, ",", {}))
                expected.add (juce::Colour ((juce::uint32) ("ff" + hex).getHexValue32()));

            EXPECT_EQ (SidePanelList::pickRecipePalette (c.name, c.uuid), expected) << c.name << " " << c.uuid;
        }
    }

    TEST (RecipeCatalogueText, ServerTextsStayOnOneLogLineInTheirOwnOrder)
    {
        // Each control character becomes one blank, so "\r\t" leaves two. The literal is split
        // after \x7f because the letter d would otherwise be read as another digit of the escape.
        EXPECT_EQ (RecipeCatalogue::makeLoggable ("a\nb\r\tc\x7f" "d"), "a b  c d");
        // These are the Unicode line separator U+2028 and the next line character U+0085, which
        // some viewers show as line breaks although they are not ASCII control characters.
        EXPECT_EQ (RecipeCatalogue::makeLoggable (juce::String (juce::CharPointer_UTF8 ("x\xe2\x80\xa8y\xc2\x85z"))), "x y z");
        // The characters are U+202E, U+2066 and U+200F. They can change the order in which a line
        // is displayed, and each becomes a single blank although it takes three bytes in UTF-8.
        EXPECT_EQ (RecipeCatalogue::makeLoggable (juce::String (juce::CharPointer_UTF8 ("a\xe2\x80\xae" "b\xe2\x81\xa6" "c\xe2\x80\x8f" "d"))),
                   "a b c d") << "direction overrides, isolates and marks";

        // A catalogue's texts may be megabytes long: one pass (a character at
        // a time onto the whole text takes hours, which the test's time-out ends).
        EXPECT_EQ (RecipeCatalogue::makeLoggable (juce::String::repeatedString ("t\ni", 1 << 20)), juce::String::repeatedString ("t i", 1 << 20));
    }

    //==============================================================================
    // A row of the cookbook as the side panel shows it in the program's first
    // window (the panel is 420 wide), its texts read back glyph by glyph.
    TEST_F (CookbookListTest, RowTextsBreakBetweenWordsAndACutTextIsReadInTheTooltip)
    {
        // As the main window installs it; taken away again however the test ends.
        struct ScopedLookAndFeel
        {
            ScopedLookAndFeel()     { lookAndFeel.applyPalette(); juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel); }
            // The default is reset before the member below is destroyed, so JUCE is not left with
            // a pointer to a look and feel that no longer exists.
            ~ScopedLookAndFeel()    { juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr); }
            TNLookAndFeel lookAndFeel;
        } installed;

        makeList();     // its fonts come from the look and feel

        // The text contains the places where a line break would hurt: the minus signs before 23
        // and 1, their units, and the hyphen in "look-ahead".
        const std::string gain = "Writes a copy of each audio file adjusted to -23 LUFS integrated loudness, with a "
                                 "look-ahead limiter holding the true peak at -1 dBTP where the gain needs it.";
        const std::string shortOne = "Checks programmes against ATSC A/85: -24 LKFS within 2 LU.";

        // cut tells whether the description is too long for the row, which decides both how the
        // lines are checked and whether a tooltip is expected.
        struct Case { const char* title; std::string description; bool cut; };
        const Case cases[] = { { "Audio gain to -23 LUFS", gain, false },
                               { "Audio gain to -23 LUFS", gain + " The originals are not changed: the copies are written "
                                                                 "under names still free, MP3 as FLAC.", true },
                               { "ATSC A/85 loudness", shortOne, false } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.title);
            const TemporaryFolder folder;
            // Takes the place of the fixture's folder under the same key, so the list sees only
            // this case's recipe.
            app.setStoreEntry ("allowed_folders", "recipes", folder.getFolder().getFullPathName());
            auto recipe = spec (c.title, uuidA);
            recipe.extraLines = { "\"description\": \"" + c.description + "\"" };
            writeRecipe (folder.getChildFile ("row.recipe"), recipe, getTestKeys().builtIn);
            list->setSize (420, 600);
            list->rebuildRecipeList();
            ASSERT_EQ (list->getRows().size(), 1);

            // The row is painted at the width the list box leaves for it, which decides where the
            // lines break.
            const auto width = list->getListBox().getVisibleRowWidth();
            juce::Image image (juce::Image::ARGB, width, SidePanelList::rowHeight, true);
            ui_testing::TextRecordingContext context (image, juce::String (c.title) + c.description + "v1.0.0install");
            {
                juce::Graphics g (context);
                list->paintListBoxItem (0, g, width, SidePanelList::rowHeight, false);
            }

            const juce::String description (c.description);
            // The description starts at 76 pixels from the left and below a baseline of 52, and
            // the title above that from 48. These numbers follow the row's layout and have to
            // change with it.
            const auto inDescription = [] (const auto& glyph) { return glyph.box.getX() >= 76.0f && glyph.baseline > 52.0f; };
            const auto lines = context.lines (inDescription);
            ASSERT_FALSE (lines.isEmpty());
            EXPECT_LE (lines.size(), 4);
            // An empty result means that the lines hold whole words of the description in order.
            // Only the case marked as cut may end before the full text does.
            EXPECT_EQ (ui_testing::checkWholeWords (lines, description, c.cut), "") << lines.joinIntoString (" | ");

            // A number keeps its unit, and nothing breaks after a minus sign.
            for (const auto& line : lines)
            {
                // This also forbids a break after the hyphen of "look-ahead", because any line
                // ending in "-" fails.
                EXPECT_FALSE (line.endsWithChar ('-')) << line;
                EXPECT_FALSE (line.endsWith ("-23") || line.endsWith ("-1")) << line;
            }

            // The font may be made smaller to fit a long text, but not without limit: the
            // description has its own smallest height, and all other texts stay at 12 or more.
            for (const auto& glyph : context.glyphs)
                EXPECT_GE (glyph.fontHeight, inDescription (glyph) ? SidePanelList::smallestDescriptionHeight : 12.0f);

            const auto titleLines = context.lines ([] (const auto& glyph) { return glyph.baseline < 52.0f && glyph.box.getX() >= 48.0f; });
            EXPECT_EQ (ui_testing::checkWholeWords (titleLines, c.title), "") << titleLines.joinIntoString (" | ");

            const auto tooltip = list->getTooltipForRow (0);

            if (c.cut)
            {
                // The tooltip has to hold the whole description and not just the part that was cut
                // off, together with the title. A row that shows everything has no tooltip.
                EXPECT_TRUE (tooltip.contains (description)) << tooltip;
                EXPECT_TRUE (tooltip.contains (c.title)) << tooltip;
            }
            else
            {
                EXPECT_EQ (tooltip, "");
            }
        }

        // The fixture's list would outlive the local look and feel, so it is destroyed here while
        // its fonts and colours still have their source.
        list.reset();
    }
}
