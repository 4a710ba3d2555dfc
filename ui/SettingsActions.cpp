// What the settings view does when a row asks for an action: adding folders,
// tools, global variables and publisher keys, searching for tools, running
// installer functions, and the program's own commands.

#include "ui/SettingsComponent.h"

#include "app/FolderSettings.h"
#include "platform/ExecutableSearch.h"
#include "recipes/RecipeSignature.h"

#include <memory>

namespace
{
    using Answer = SettingsPrompts::Answer;
    using SafeView = juce::Component::SafePointer<SettingsComponent>;

    constexpr const char* promptTitle = "korvantix.app";
    constexpr const char* inUseText = "Name already in use!";
    constexpr const char* emptyNameText = "Enter a name: nothing was added.";
    // Counts repeats, not questions: one file is asked about at most four times before the search
    // moves on to the next.
    constexpr int maximumRenameRepeats = 3;

    /** A spice as the verifier can use it: exponent ":" modulus, both
        non-empty base64 (padding only at the end) of non-zero numbers. */
    bool isWellFormedSpice (const juce::String& spice)
    {
        juce::StringArray parts;
        parts.addTokens (spice, ":", {});

        // Text without a colon gives one part and "a:b:c" gives three, so both end here. A colon
        // with nothing on one side still gives two parts; the empty one is refused in the loop.
        if (parts.size() != 2)
            return false;

        for (auto& part : parts)
        {
            // Only "=" at the end is trimmed, so one in the middle stays in the body and fails the
            // letter test. The difference in length is the padding: "AQAB==" has two and passes,
            // "AQAB===" has three and fails.
            const auto body = part.trimCharactersAtEnd ("=");

            if (body.isEmpty() || ! body.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                 || part.length() - body.length() > 2)
                return false;
        }

        // Correct letters can still spell the number zero, so the parsed values are tested too.
        // Parsing comes last, when the text is known to have two non-empty parts.
        const auto key = parseSpiceKey (spice);
        return ! key.exponent.isZero() && ! key.modulus.isZero();
    }

    // Compares as text and case-sensitively: "Tool" and "tool" are two entries. The typed name,
    // which may be anything, need not become an Identifier for the search.
    bool hasEntry (const juce::NamedValueSet& entries, const juce::String& name)
    {
        for (auto& entry : entries)
            if (entry.name.toString() == name)
                return true;

        return false;
    }

}

// Takes out inner spaces as well as the blanks at both ends: " My Tool " becomes "MyTool", and a
// field of blanks becomes empty, which acceptName() then reports.
juce::String cleanSettingsName (const juce::String& typed)
{
    return typed.trim().removeCharacters (" ");
}

//==============================================================================
void SettingsComponent::handleSettingsAction (juce::String action)
{
    struct Action
    {
        const char* name;
        std::function<void (SettingsComponent&)> perform;
    };

    // Built at the first call and shared by all later ones, whichever view makes them. The entries
    // therefore capture nothing and get the view as their argument.
    static const Action actions[] =
    {
        { "add new folder",          [] (SettingsComponent& v) { v.addFolderOrApp (true); } },
        { "add new app",             [] (SettingsComponent& v) { v.addFolderOrApp (false); } },
        { "add new global variable", [] (SettingsComponent& v) { v.addGlobalVariable(); } },
        { "add new spice",           [] (SettingsComponent& v) { v.addSpice(); } },
        { "show help",               [] (SettingsComponent& v) { v.listeners.call ([] (AppListener& l) { l.showHelp(); }); } },
        { "toggle system control",   [] (SettingsComponent& v) { v.listeners.call ([] (AppListener& l) { l.toggleMonitor(); }); } },
        { "clean korvantix",         [] (SettingsComponent& v) { v.listeners.call ([] (AppListener& l) { l.clearItemCache(); }); } },
        { "find installed apps",     [] (SettingsComponent& v) { v.findInstalledApps(); } },
        { "about",                   [] (SettingsComponent& v) { v.listeners.call ([] (AppListener& l) { l.showAbout(); }); } },
    };

    // Whole names are tried before the installer prefixes. An action that matches neither table
    // does nothing.
    for (auto& entry : actions)
    {
        if (action == entry.name)
        {
            entry.perform (*this);
            return;
        }
    }

    struct InstallerPrefix { const char* prefix; const char* function; };

    static constexpr InstallerPrefix installerPrefixes[] =
    {
        { "INTERNAL_Install_",   "korvantix_install" },
        { "INTERNAL_Uninstall_", "korvantix_uninstall" },
        { "INTERNAL_Update_",    "korvantix_update" }
    };

    for (auto& entry : installerPrefixes)
    {
        if (action.startsWith (entry.prefix))
        {
            // What follows the prefix is the tool's name: "INTERNAL_Update_abc" looks up "abc" and
            // runs korvantix_update.
            runInstallerAction (action.substring ((int) strlen (entry.prefix)), entry.function);
            return;
        }
    }
}

// Asks for a single text and passes on every answer, also a cancel or a stop. The text is empty
// unless the answer is OK, and it arrives as typed: callers clean it themselves.
void SettingsComponent::askName (const juce::String& message, const juce::String& initial,
                                 std::function<void (Answer, juce::String)> callback, bool offerStop)
{
    trackedPrompts.askForText (promptTitle, message, { { "VarName", "Name:", initial } }, {}, offerStop,
                               [callback] (Answer answer, const juce::StringArray& values)
                               {
                                   callback (answer, answer == Answer::ok ? values[0] : juce::String());
                               });
}

// Expects a name already cleaned, so that blanks count as empty. On false the caller just returns,
// since any message has been shown here.
bool SettingsComponent::acceptName (Answer answer, const juce::String& name)
{
    if (answer != Answer::ok)
        return false;

    // OK on an empty field is a mistake the user should hear of, not a cancel.
    if (name.isEmpty())
    {
        trackedPrompts.showMessage (juce::MessageBoxIconType::WarningIcon, promptTitle, emptyNameText);
        return false;
    }

    return true;
}

// Unlike askName(), calls back on OK alone, so the callback needs no answer to test. Both texts
// arrive untrimmed.
void SettingsComponent::askSpiceDetails (std::function<void (juce::String, juce::String)> callback)
{
    trackedPrompts.askForText (promptTitle, "Enter spice details",
                               { { "name", "Chef Name:", {} }, { "spice", "Spice base64:", {} } },
                               { "This program is very powerful and using wrong instructions may damage your machine !",
                                 "Only add spices of chefs you trust !" },
                               false,
                               [callback] (Answer answer, const juce::StringArray& values)
                               {
                                   if (answer == Answer::ok)
                                       callback (values[0], values[1]);
                               });
}

//==============================================================================
void SettingsComponent::addFolderOrApp (bool folder)
{
    const juce::String store = folder ? "allowed_folders" : "allowed_apps";
    const juce::String message = folder ? "Enter a call name for this folder (no whitespaces)"
                                        : "Enter a call name for this app (no whitespaces)";
    // The callbacks below can outlive the view, so they hold this pointer instead of "this" and
    // test it before each use.
    SafeView view (this);

    askName (message, {}, [view, folder, store] (Answer answer, juce::String typed)
    {
        const auto name = cleanSettingsName (typed);

        if (view == nullptr || ! view->acceptName (answer, name))
            return;

        // Captures by value because it may run from the confirmation's callback, after this one
        // has returned. It tests the view again for the same reason.
        auto choose = [view, folder, store, name]
        {
            if (view == nullptr)
                return;

            view->trackedPrompts.chooseFile (folder ? "Please select a folder..." : "Please select an app...",
                                             juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*", folder,
                                             [view, folder, store, name] (const juce::File& chosen)
                                             {
                                                 // The path must still be of the kind asked for: a
                                                 // folder for "allowed_folders", a file for
                                                 // "allowed_apps". Anything else leaves the store as
                                                 // it was.
                                                 const auto fits = folder ? chosen.isDirectory() : chosen.existsAsFile();

                                                 if (view != nullptr && chosen != juce::File() && fits)
                                                     view->setStoreValue (store, name, chosen.getFullPathName());
                                             });
        };

        // A free name goes straight to the chooser, a used one needs consent first. The old entry
        // is overwritten only once a fitting path is chosen, so cancelling the chooser after
        // agreeing to replace still keeps it.
        if (! hasEntry (view->getStoreEntries (store), name))
        {
            choose();
            return;
        }

        view->trackedPrompts.askOkCancel (promptTitle, "'" + name + "' is in use already. Replace it?",
                                          [choose] (bool ok) { if (ok) choose(); });
    });
}

void SettingsComponent::addGlobalVariable()
{
    SafeView view (this);

    askName ("Enter a name for this variable (no whitespaces)", {}, [view] (Answer answer, juce::String typed)
    {
        const auto name = cleanSettingsName (typed);

        if (view == nullptr || ! view->acceptName (answer, name))
            return;

        // A second add must not wipe a value the user set.
        if (hasEntry (view->getStoreEntries ("global_var"), name))
        {
            view->trackedPrompts.showMessage (juce::MessageBoxIconType::WarningIcon, promptTitle, inUseText);
            return;
        }

        // Only the name is asked for here; the variable starts with an empty value.
        view->setStoreValue ("global_var", name, {});
    });
}

void SettingsComponent::addSpice()
{
    SafeView view (this);

    askSpiceDetails ([view] (juce::String typedChef, juce::String typedSpice)
    {
        if (view == nullptr)
            return;

        // Trimmed but not passed through cleanSettingsName(): a chef's name keeps its inner
        // spaces, so "Some Chef" is stored under "Some Chef-pub".
        const auto chef = typedChef.trim();
        const auto spice = typedSpice.trim();
        auto& prompts = view->trackedPrompts;

        if (chef.isEmpty())
        {
            prompts.showMessage (juce::MessageBoxIconType::WarningIcon, promptTitle, "Enter the chef's name.");
            return;
        }

        // Checked before the store is read or written, so a malformed spice can never replace a
        // working key.
        if (! isWellFormedSpice (spice))
        {
            prompts.showMessage (juce::MessageBoxIconType::WarningIcon, promptTitle,
                                 "This spice is not a valid key: nothing was added.");
            return;
        }

        const auto key = chef + "-pub";
        juce::String existing;
        view->getStoreValue ("spices", key, existing);

        // A first key, or the same key entered again, takes nothing away from the user and needs
        // no confirmation.
        if (existing.isEmpty() || existing == spice)
        {
            view->setStoreValue ("spices", key, spice);
            return;
        }

        prompts.askOkCancel (promptTitle,
                             "WARNING: another key of " + chef + " is trusted already. Trusting this one replaces it, "
                             "and recipes signed with the other key will no longer load.",
                             [view, key, spice] (bool ok)
                             {
                                 if (! ok || view == nullptr)
                                     return;

                                 // The new key is written before the listeners refresh the
                                 // cookbook, so that the refresh finds it in the store.
                                 view->setStoreValue ("spices", key, spice);
                                 view->listeners.call ([] (AppListener& l) { l.refreshCookbook(); });
                             });
    });
}

//==============================================================================
/** One "find installed apps" run, carried from prompt to prompt: each
    answer holds the run and asks the next question, so the run ends with the
    last answer, or with the prompts when the view goes first. */
struct InstalledAppSearch : std::enable_shared_from_this<InstalledAppSearch>
{
    // Takes the allowed apps as they stand at the start; store() adds to this copy, which the
    // later name and path checks use.
    InstalledAppSearch (SettingsComponent& v, juce::StringArray paths)
        : view (&v), found (std::move (paths)), apps (v.getStoreEntries ("allowed_apps")) {}

    // Puts the question for the next file that is not allowed yet, or ends the run when none is
    // left. With three files, the first already allowed, next goes from 0 to 1, the second file is
    // asked about, and next stands at 2 for the following call.
    void askNext()
    {
        if (view == nullptr)
            return;

        while (next < found.size() && isAllowedAlready (found[next]))
            ++next;

        if (next >= found.size())
            return finish();

        // Moves past the file before its question is put, so the askNext() that follows the answer
        // cannot ask for the same one again.
        const juce::File file (found[next++]);
        // The suggestion comes from the file name: "My Tool.sh" gives "mytool".
        const auto baseName = cleanSettingsName (file.getFileNameWithoutExtension());
        askFor (file, "Name the app (no whitespaces)\n\n" + file.getFileName(), baseName.toLowerCase(), 0);
    }

    // Uses the view without testing it, so callers must have done that: askNext() and the answer
    // callback both do.
    void askFor (const juce::File& file, const juce::String& message, const juce::String& initial, int repeats)
    {
        // The callback's copy of this pointer keeps the run alive between prompts. It works only
        // because the run is created by make_shared; an instance on the stack could not be used
        // here.
        auto self = shared_from_this();

        view->askName (message, initial, [self, file, repeats] (Answer answer, juce::String typed)
        {
            if (self->view == nullptr)
                return;

            // The search can be stopped: a folder such as /usr/bin would
            // otherwise ask once for every tool in it.
            if (answer == Answer::stop)
                return self->finish();

            // Empty after a cancel, as askName() passes no text then. Neither branch below
            // applies, so cancelling, like OK on an empty field, skips this one file and the
            // search goes on.
            const auto name = cleanSettingsName (typed);

            if (name.isNotEmpty() && hasEntry (self->apps, name))
            {
                // Asks again for the same file with repeats raised by one. At the limit it falls
                // through to askNext(), and the file is left out without a message.
                if (repeats < maximumRenameRepeats)
                    return self->askFor (file, juce::String (inUseText) + "\nName the app (no whitespaces)\n\n" + file.getFileName(),
                                         cleanSettingsName (file.getFileNameWithoutExtension()) + "-2", repeats + 1);
            }
            else if (name.isNotEmpty())
            {
                self->store (name, file.getFullPathName());
            }

            self->askNext();
        }, true);
    }

    // Compares paths, not names, so a tool allowed under another name is not offered again. Paths
    // stored earlier in this run count too.
    bool isAllowedAlready (const juce::String& path) const
    {
        for (auto& entry : apps)
            if (entry.value.toString() == path)
                return true;

        return false;
    }

    void store (const juce::String& name, const juce::String& path)
    {
        view->setStoreValue ("allowed_apps", name, path);
        juce::String stored;
        view->getStoreValue ("allowed_apps", name, stored);

        // Only an entry that really is in the store counts, and its name is
        // then taken for the rest of the run.
        if (stored == path)
        {
            ++added;
            apps.set (name, path);
        }
    }

    // Silent when files were found but none was added, as when all were allowed already or the
    // user skipped them. The "No apps found" warning is kept for a search that returned nothing.
    void finish()
    {
        if (added > 0)
            view->trackedPrompts.showMessage (juce::MessageBoxIconType::InfoIcon, "App Whitelist",
                                              "Added " + juce::String (added) + " new app(s)");
        else if (found.isEmpty())
            view->trackedPrompts.showMessage (juce::MessageBoxIconType::WarningIcon, "App Whitelist", "No apps found");
    }

    SafeView view;
    juce::StringArray found;
    juce::NamedValueSet apps;   // read once; names this run adds join it
    // The position in found of the first file not yet dealt with, and the number of entries
    // confirmed in the store.
    int next = 0, added = 0;
};

void SettingsComponent::findInstalledApps()
{
    juce::String start;
    getStoreValue ("allowed_folders", "bin", start);
    const auto bin = FolderSettings::folderOf (start);
    // The chooser opens in the allowed folder named "bin" if that entry gives a folder, else in
    // /usr/bin.
    const auto startFolder = bin != juce::File() ? bin : juce::File ("/usr/bin");
    SafeView view (this);

    trackedPrompts.chooseFile ("Select a folder to search in...", startFolder, "*", true, [view] (const juce::File& chosen)
    {
        if (view != nullptr && chosen != juce::File() && chosen.isDirectory())
            std::make_shared<InstalledAppSearch> (*view, findExecutableFiles (chosen))->askNext();
    });
}

//==============================================================================
void SettingsComponent::runInstallerAction (const juce::String& tool, const juce::String& function)
{
    juce::StringArray files, tools, titles;
    // The listeners fill the lists before call() returns, so references to locals will do. The
    // lists run in parallel: a tool's index also picks its installer file.
    listeners.call ([&] (AppListener& l) { l.getInstallerRegistry (files, tools, titles); });
    // Case must match exactly; an unknown tool gives -1.
    const auto index = tools.indexOf (tool, false);

    // The rows wait for this rebuild to show the stores' word again.
    installersStale = true;

    // The index is tested first, and a tool listed with an empty file name counts as having no
    // installer.
    if (index < 0 || files[index].isEmpty())
    {
        trackedPrompts.showMessage (juce::MessageBoxIconType::WarningIcon, "Tool installers",
                                    "No installer provides '" + tool + "': nothing was run.");
        return;
    }

    // Tested after the lookup, so a missing installer is reported even while a job runs. With an
    // installer found, a running job makes the request end here without a message.
    if (isJobRunning())
        return;

    // The installer runs beside the recipe the user has, whose result stays
    // on the main view; this view stays open, and its rows and the allowed
    // apps show the tool once the job has ended.
    listeners.call ([&] (AppListener& l) { l.runInstallerFunction (files[index], function); });
}
