/*
 * Fills the rows of the cookbook list from recipe file headers and, unless the setting turns it
 * off, from the online catalogue. A rebuild runs in two passes: the first reads each header,
 * registers installers and gathers tags for the header bar's categories; the second picks one
 * edition per recipe ID and works out missing tools. Then the filter is applied and the catalogue
 * merged. A successful catalogue fetch starts another rebuild. Rows are records whose "filepath"
 * ties them to a file, and selection goes by that path because row indices change with each
 * rebuild.
 */
#include "recipes/SidePanelList.h"

#include "app/FolderSettings.h"
#include "app/VersionCompare.h"
#include "recipes/RecipeFile.h"
#include "recipes/RecipeCatalogue.h"
#include "recipes/RecipeInstaller.h"
#include "ui/TNLookAndFeel.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace
{
    // A missing key, or a header that is no object at all, reads as empty text, so callers need no
    // check of their own.
    juce::String text (const juce::var& object, const char* key)
    {
        return object.getProperty (key, {}).toString();
    }

    // Empty text gives no parts. Parts are neither trimmed nor dropped when empty: "a, b,,c" gives
    // "a", " b", "" and "c".
    juce::StringArray splitAtCommas (const juce::String& list)
    {
        juce::StringArray parts;
        parts.addTokens (list, ",", {});
        return parts;
    }

    bool isNumber (const juce::var& v)     { return v.isInt() || v.isInt64() || v.isDouble(); }

    /** a <= b the way the header's values order: numbers as numbers, texts as
        texts; no answer for values of different kinds. */
    std::optional<bool> isNotNewer (const juce::var& a, const juce::var& b)
    {
        // Two whole numbers are compared as 64-bit integers, since large ones would lose digits as
        // doubles; one double on either side makes both doubles, so 5 against 5.5 gives true.
        if (isNumber (a) && isNumber (b))
            return (a.isDouble() || b.isDouble()) ? (double) a <= (double) b : (juce::int64) a <= (juce::int64) b;

        if (a.isString() && b.isString())
            return a.toString().compare (b.toString()) <= 0;

        return std::nullopt;
    }

    /** A path the file system does not know as a regular file or link to one
        counts as a folder here, as a missing one does. */
    bool countsAsFolder (const juce::String& path)
    {
        // Tested first because juce::File expects an absolute path.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return true;

        const juce::File file (path);
        return file.isDirectory() || ! file.exists();
    }
}

// What the first pass learns about one file, kept so that the second pass need not read it again.
// matches is worked out only while a filter is set.
struct SidePanelList::LocalFile
{
    juce::File file;
    juce::String title;
    bool matches = false;
    juce::String result, recipeId;
    bool spiceUnknown = false;
    juce::var header;
};

// Without an endpoints function the catalogue uses the service's own endpoints. The outcome
// callback captures this, so it must not run once the list is gone.
SidePanelList::SidePanelList (std::function<CatalogueFetcher::Endpoints()> endpoints, CatalogueFetcher::Clock clock,
                              juce::StringArray builtInSpices)
    : verifier (verifierListeners, std::move (builtInSpices)),
      catalogue (endpoints != nullptr ? std::move (endpoints) : std::function<CatalogueFetcher::Endpoints()> (&CatalogueFetcher::getServiceEndpoints),
                 [this] (CatalogueFetcher::Outcome outcome, const juce::String& failure) { onCatalogueAttempt (outcome, failure); },
                 std::move (clock))
{
    desktop.use (xdgOpener);
    setOpaque (true);
    listBox.setName ("cookbookListBox");
    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    addAndMakeVisible (listBox);

    if (auto* lookAndFeel = TNLookAndFeel::getDefault())
    {
        regularFont = lookAndFeel->regularFont.withHeight (18.0f);
        titleFont = lookAndFeel->labelFont.withHeight (18.0f);
        boldFont = lookAndFeel->boldFont.withHeight (18.0f);
    }

    static const char* const logoSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 158 158\" width=\"158mm\" height=\"158mm\">"
        "<path fill=\"#f9f9f9\" d=\"M79 8c-17 0-31 12-34 28-15 2-27 15-27 31 0 14 9 26 22 30v45c0 4 3 8 8 8h62"
        "c5 0 8-4 8-8V97c13-4 22-16 22-30 0-16-12-29-27-31C110 20 96 8 79 8zM56 112h46v10H56z\"/></svg>";

    // If the drawing does not parse, rowLogo is left unset.
    if (auto svg = juce::XmlDocument::parse (logoSvg))
        rowLogo = juce::Drawable::createFromSVG (*svg);
}

SidePanelList::~SidePanelList()
{
    // The list box is a member and holds this object as its model, so it is detached before the
    // members are torn down.
    listBox.setModel (nullptr);
}

//==============================================================================
void SidePanelList::log (const juce::String& line)
{
    appListeners.call ([&] (AppListener& l) { l.addLogLine (line); });
}

// The value stays empty when no listener fills it in, and an empty text counts as 0 where a number
// is read from it.
juce::String SidePanelList::getSetting (const juce::String& key)
{
    juce::String value;
    appListeners.call ([&] (AppListener& l) { l.getSetting (key, value); });
    return value;
}

void SidePanelList::setFilterText (juce::String newText)
{
    filterText = newText;
    rebuildRecipeList();
}

void SidePanelList::rebuildRecipeList()
{
    ++numRebuilds;
    // Cleared together, because seenById holds indices into rows. The installer registry is not
    // cleared here and carries over from one rebuild to the next.
    rows.clearQuick();
    seenById.clear();

    juce::String folderPath;
    appListeners.call ([&] (AppListener& l) { l.getStoreValue ("allowed_folders", "recipes", folderPath); });

    // Path order first, so that where two files share an ID or a title the
    // same one wins on every machine.
    juce::Array<juce::File> found;
    if (const auto recipes = FolderSettings::folderOf (folderPath); recipes.isDirectory())
        found = findRecipeFiles (recipes);

    std::sort (found.begin(), found.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

    std::vector<LocalFile> files;
    files.reserve ((size_t) found.size());
    juce::StringArray tags;

    for (auto& file : found)
    {
        LocalFile local;
        local.file = file;
        // The two true arguments mean header only and built-in keys only: just the beginning of
        // the file is read, the signature is not tested against the text, and a spice the user has
        // added still counts as unknown here.
        local.result = verifier.verifyRecipeFile (file, local.spiceUnknown, local.recipeId, local.header, true, true);
        local.title = text (local.header, "title");

        if (filterText.isNotEmpty())
            local.matches = local.title.indexOfIgnoreCase (filterText) >= 0
                         || text (local.header, "tags").indexOfIgnoreCase (filterText) >= 0
                         || text (local.header, "description").indexOfIgnoreCase (filterText) >= 0;

        // Tags are gathered whatever the check returned, so files that end up as no row count
        // towards the categories too.
        tags.addArray (splitAtCommas (text (local.header, "tags")));

        // Installers register before any recipe asks what its tools need, so
        // the first rebuild already knows what an installer itself needs.
        if (local.result.isEmpty() && ! local.spiceUnknown && text (local.header, "type").equalsIgnoreCase ("installer"))
            registerInstaller (file.getFullPathName(), local.header);

        files.push_back (std::move (local));
    }

    // A category is a tag that occurs at least twice, in any letter case.
    for (auto& tag : tags)
        tag = tag.trim();

    // Sorting without regard to case puts equal tags side by side, which the neighbour comparison
    // below depends on. The tags "video", "Audio", "jpg", "Video", "audio" become Audio, audio,
    // jpg, video, Video and give the categories Audio and video.
    std::stable_sort (tags.begin(), tags.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });

    juce::StringArray categories;
    for (int k = 0; k + 1 < tags.size(); ++k)
        if (tags[k].isNotEmpty() && tags[k].equalsIgnoreCase (tags[k + 1]))
            categories.addIfNotAlreadyThere (tags[k]);

    categories.removeString ("installer", true);
    headerListeners.call ([&] (SidePanelHeaderListener& l) { l.setCategories (categories); });

    // A stable sort, so files with the same title stay in path order.
    std::stable_sort (files.begin(), files.end(),
                      [] (const LocalFile& a, const LocalFile& b) { return a.title.compare (b.title) < 0; });

    juce::var allowed;
    appListeners.call ([&] (AppListener& l) { l.getAllowedApps (allowed); });

    // An empty store is no store: every tool counts as missing.
    if (auto* tools = allowed.getDynamicObject(); tools != nullptr && tools->getProperties().isEmpty())
        allowed = juce::var();

    // Row indices that a newer edition has replaced. They are only collected here: removing a row
    // now would shift the later ones and falsify the indices in seenById.
    juce::Array<int> dropped;
    juce::Array<bool> matching;

    for (auto& local : files)
    {
        const auto path = local.file.getFullPathName();
        int idx = -1;
        // Copying the var shares the header object, so properties set on record below also appear
        // in local.header.
        juce::var record = local.header;

        // Checked for every file, so that installers register and their log
        // lines appear also while the filter hides them.
        bool ok;
        if (countsAsFolder (path))
            ok = false;
        else if (local.result.isNotEmpty() || local.spiceUnknown)
        {
            log ("Recipe spice error!\n" + path + "\n" + local.result);
            ok = false;
        }
        else
            ok = checkRecipeForCache (path, idx, record);

        if (! ok)
            continue;

        if (idx >= 0)
            dropped.add (idx);

        if (auto* object = record.getDynamicObject())
        {
            if (text (record, "dependencies").isNotEmpty())
                addMissingTools (record, allowed);

            object->setProperty ("filepath", path);
        }

        // rows and matching grow in step, one entry each per accepted file, because the final pass
        // reads both with the same index.
        rows.add (record);
        matching.add (filterText.isEmpty() || local.matches);
    }

    // The filter applies after the editions have been chosen, so that it
    // shows the edition the list holds without it. One pass: removing rows
    // one by one would shift the rest each time.
    std::vector<bool> keep ((size_t) rows.size(), true);
    for (auto index : dropped)
        if (juce::isPositiveAndBelow (index, rows.size()))
            keep[(size_t) index] = false;

    juce::Array<juce::var> kept;
    for (int i = 0; i < rows.size(); ++i)
        if (keep[(size_t) i] && matching[i])
            kept.add (rows[i]);

    rows.swapWith (kept);

    // Missing or "0" means the catalogue is merged; "1" leaves the local files alone. The merge
    // comes after the local filter, so it is handed the filter text to apply itself.
    if (getSetting ("show_more_recipes").getIntValue() < 1)
        mergeCatalogue();

    listBox.updateContent();
    // The number of rows may be unchanged while their contents differ, so the box is redrawn as
    // well.
    listBox.repaint();
}

// Decides whether a file becomes a row. True obliges the caller to append record to rows before
// the next call, because seenById has already noted the index it will get; idx then names the row
// it replaces, or keeps the caller's -1. The system and version tests come before the ID test, so
// an edition that cannot run here does not push out one that can.
bool SidePanelList::checkRecipeForCache (const juce::String& path, int& idx, juce::var& record)
{
    // Installers registered in the first pass; they are no rows.
    if (text (record, "type").equalsIgnoreCase ("installer"))
        return false;

    const auto os = text (record, "os");
    if (! os.containsIgnoreCase (RecipeInstaller::systemWord))
    {
        log ("recipe \n" + path + "\nis not compatible with this Operating System. Only " + os);
        return false;
    }

    const auto coreVersion = text (record, "core_version");
    if (compareVersions (coreVersion, RecipeInstaller::coreVersion) == 1)
    {
        log ("this recipe version is not supported. \n" + path + "\nplease update this app. needed: " + coreVersion
             + ", current: " + RecipeInstaller::coreVersion);
        return false;
    }

    // The rows are compared with the edition kept so far for the same ID (a
    // map instead of re-reading every earlier row), so a third file compares
    // with the winner of the first two, not with a row already dropped.
    const auto id = text (record, "uuid");
    const auto time = record.getProperty ("time", {});
    const auto rowIndex = rows.size();

    if (auto seen = seenById.find (id); seen != seenById.end())
    {
        // Files with one ID and the times 5, 7 and 6, met in that order as the first rows: 5 takes
        // row 0; 7 takes row 1 and returns idx 0 to be dropped; 6 is compared with 7 and refused.
        // Equal times let the later file win. Times that cannot be compared keep the earlier one.
        if (isNotNewer (seen->second.time, time).value_or (false))
        {
            log ("recipe file \n" + path + "\nwith same ID exists already in cache with older or equal version");
            // Read before the next line overwrites the entry with the new row.
            idx = seen->second.row;
            seen->second = { rowIndex, time };
            return true;
        }

        log ("trying to add to cache " + path + "\nbut recipe file with same ID exists already in cache and this one is an older version");
        return false;
    }

    seenById.emplace (id, SeenRecipe { rowIndex, time });
    return true;
}

void SidePanelList::registerInstaller (const juce::String& path, const juce::var& header)
{
    auto dependencies = splitAtCommas (text (header, "dependencies"));

    // With dependencies "curl,ffmpeg,jq" and "jq" ignored, "curl,ffmpeg" is what the installer
    // itself needs.
    for (auto& ignored : splitAtCommas (text (header, "ignore_dependencies")))
        dependencies.removeString (ignored.trim(), false);

    const auto ownNeeds = dependencies.joinIntoString (",");

    for (auto& tool : splitAtCommas (text (header, "cmds_install")))
    {
        // When two installers offer the same tool, the one registered last takes it over in both
        // maps.
        installerFileByTool[tool] = path;
        installerDependenciesByTool[tool] = ownNeeds;

        // The three arrays run in parallel with one entry per installer file, holding the first of
        // its tools; the maps above know all of them. The test also keeps a later rebuild from
        // adding the file again.
        if (! installerFiles.contains (path, true))
        {
            installerFiles.add (path);
            installerTools.add (tool);
            installerTitles.add (text (header, "title"));
        }
    }
}

// Extends "install_dependencies" with the tools the store has no entry for. The record must hold
// an object, which the caller has checked. Example: dependencies are "ffmpeg,jq", jq is allowed,
// and ffmpeg's installer needs curl, which is not allowed. ffmpeg is added, curl is put in front
// of it, and the result is "curl,ffmpeg" with the "install" icon.
void SidePanelList::addMissingTools (juce::var& record, const juce::var& allowed) const
{
    const auto ignore = splitAtCommas (text (record, "ignore_dependencies"));
    auto* object = record.getDynamicObject();

    for (auto& dep : splitAtCommas (text (record, "dependencies")))
    {
        if (allowed.isObject() && allowed.getProperty (dep, {}).toString().isNotEmpty())
            continue;

        // Read back from the record in each round, so tools the header lists itself and those
        // added in earlier rounds are kept.
        auto s = text (record, "install_dependencies");
        if (s.isNotEmpty())
            s << ",";
        s << dep;

        if (auto own = installerDependenciesByTool.find (dep); own != installerDependenciesByTool.end())
            for (auto& t : splitAtCommas (own->second))
                if (allowed.isObject() && allowed.getProperty (t, {}).toString().isEmpty() && ! s.contains (t))
                    s = s.isEmpty() ? t : t + "," + s;

        // Ignored tools are taken out last, so that this also reaches the ones an installer
        // brought in. If nothing is left, the icon stays as it was.
        auto v = splitAtCommas (s);
        for (auto& ignored : ignore)
            v.removeString (ignored.trim(), false);

        object->setProperty ("install_dependencies", v.joinIntoString (","));

        if (! v.isEmpty())
            object->setProperty ("icon", "install");
    }
}

void SidePanelList::mergeCatalogue()
{
    bool offline = false;
    appListeners.call ([&] (AppListener& l) { l.isOffline (offline); });

    // New entries reach the rows through onCatalogueAttempt, which rebuilds the list and so passes
    // through here and calls request again. It is up to the fetcher not to fetch anew each time.
    if (! offline)
        catalogue.request();

    // What arrived earlier stays in use also while offline.
    if (catalogue.hasEntries())
        RecipeCatalogue::merge (catalogue.getEntries(), filterText, rows, [this] (const juce::String& line) { log (line); });
}

void SidePanelList::onCatalogueAttempt (CatalogueFetcher::Outcome outcome, const juce::String& failure)
{
    if (outcome == CatalogueFetcher::Outcome::fetched)
    {
        rebuildRecipeList();
        return;
    }

    // The flag limits the log to the first failure, since a request goes out with every online
    // rebuild that merges the catalogue.
    if (outcome == CatalogueFetcher::Outcome::failed && ! catalogueFailureLogged)
    {
        catalogueFailureLogged = true;
        log ("the online recipes could not be read: " + RecipeCatalogue::makeLoggable (failure));
    }
}

//==============================================================================
int SidePanelList::getNumRows()
{
    return rows.size();
}

// An index outside the rows, such as -1 for no selection, is ignored.
void SidePanelList::selectRecipeAt (int row)
{
    if (juce::isPositiveAndBelow (row, rows.size()))
        selectRecord (rows[row]);
}

void SidePanelList::selectRecord (const juce::var& record)
{
    const auto path = text (record, "filepath");

    // A record without a file path selects nothing.
    if (path.isNotEmpty())
        appListeners.call ([&] (AppListener& l) { l.selectRecipe (path, true); });
}

void SidePanelList::selectRecipeByFile (juce::String path)
{
    // Done first, so that a path found in no row leaves the list without a selection.
    listBox.deselectAllRows();

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto rowPath = text (rows[i], "filepath");

        if (rowPath.isNotEmpty() && juce::File::isAbsolutePath (rowPath)
            && juce::File (rowPath).getFullPathName().equalsIgnoreCase (path))
        {
            listBox.selectRow (i);
            onRecipeRowAction (i, false);
            // Leaving at once means rows is not walked any further after the row action, which may
            // have changed it.
            return;
        }
    }
}

void SidePanelList::selectRecipeByUuid (juce::String uuid)
{
    for (auto& row : rows)
        if (text (row, "uuid") == uuid)
        {
            // If the row has no file path, this clears the selection and matches nothing, because
            // rows with an empty path are skipped there.
            selectRecipeByFile (text (row, "filepath"));
            return;
        }
}

void SidePanelList::reselectRecipe()
{
    // An install the list did not start (the settings view, the command line)
    // acts on no row: nothing the user did not choose is selected or asked.
    const auto path = std::exchange (rowAwaitingInstall, {});

    if (path.isEmpty())
        return;

    // By the file, not the index: the rows have been rebuilt since.
    for (int i = 0; i < rows.size(); ++i)
    {
        if (text (rows[i], "filepath") == path)
        {
            listBox.selectRow (i);
            onRecipeRowAction (i, false);
            return;
        }
    }
}

// Hands out copies; the same index in all three belongs to one installer file.
void SidePanelList::getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles)
{
    files = installerFiles;
    tools = installerTools;
    titles = installerTitles;
}
