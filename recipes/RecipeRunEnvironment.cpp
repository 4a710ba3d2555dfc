/*
 * Turns a recipe and the state of the application into what a script job needs for one run, or
 * refuses the run. prepareRecipeRun is the entry point: it reads the recipe, has
 * buildRunEnvironment verify it and write the JSON texts, then judges the outcome and picks the
 * entry function. buildRunEnvironment reads the stores through the AppListener calls on each run,
 * so a setting changed between two runs counts for the second. Recipe names pass through
 * runFolderName before they become folders, which keeps the work of different recipes apart.
 */
#include "recipes/RecipeRunEnvironment.h"

#include "app/DataFolder.h"
#include "app/FolderSettings.h"
#include "app/VersionCompare.h"
#include "platform/FileOperations.h"
#include "recipes/RecipeFile.h"
#include "platform/UserLanguage.h"
#include "recipes/RecipeInstaller.h"
#include "script/CoreJS.h"
#include "script/JavascriptLiteral.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    constexpr const char* noRecipeText = "No recipe loaded, select one first from the cookbook";

    // The underscore in "8_0" and "8_1" is part of the word handed to the script. A system without
    // a case here, every one that is not Windows included, gives "-", so the global is never
    // empty.
    juce::String windowsVersionWord()
    {
        using OS = juce::SystemStats;

        switch (OS::getOperatingSystemType())
        {
            case OS::Win2000:    return "2000";
            case OS::WinXP:      return "XP";
            case OS::WinVista:   return "Vista";
            case OS::Windows7:   return "7";
            case OS::Windows8_0: return "8_0";
            case OS::Windows8_1: return "8_1";
            case OS::Windows10:  return "10";
            default:             break;
        }

        return "-";
    }

    juce::String specialPath (juce::File::SpecialLocationType type)
    {
        return juce::File::getSpecialLocation (type).getFullPathName();
    }

    // Still what the globals name; JUCE 7 marks it deprecated for being unstable.
    juce::StringArray getDeviceIdentifiers()
    {
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        return juce::SystemStats::getDeviceIdentifiers();
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }

    // An empty list becomes an empty array, not a void value, so a script can loop over the result
    // without testing it first.
    juce::var toArray (const juce::StringArray& texts)
    {
        juce::Array<juce::var> values;

        for (const auto& text : texts)
            values.add (text);

        return values;
    }

    /** A store's entries as one object in file order; a new empty object
        when the store holds none. */
    juce::DynamicObject::Ptr readStoreObject (const ListenerArray<AppListener>& app, const juce::String& store)
    {
        juce::NamedValueSet entries;
        app.call ([&] (AppListener& listener) { listener.getStoreEntries (store, entries); });

        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());

        for (const auto& entry : entries)
            object->setProperty (entry.name, entry.value);

        return object;
    }

    // JSON that the script assembly reads back; juce::JSON would write a
    // character beyond U+FFFF as two escapes that no reader joins again.
    juce::String toJson (const juce::var& value)
    {
        return toJavascriptValueLiteral (value);
    }

    void log (const ListenerArray<AppListener>& app, const juce::String& text)
    {
        app.call ([&] (AppListener& listener) { listener.addLogLine (text); });
    }
}

namespace
{
    juce::String runFolderName (const juce::String& name, const juce::String& fileName)
    {
        // The name becomes a folder below the allowed ones: it must name a
        // child of each, never the folder itself or the one above.
        if (FileOperations::childOf (juce::File ("/"), name) != juce::File())
            return name;

        // sizeInBytes counts the closing zero byte, so one is taken off and the hash covers the
        // name alone. Changing what is hashed, or how many digits are kept, would give such
        // recipes a new folder and leave their earlier work behind in the old one.
        const auto utf8 = fileName.toUTF8();
        return "recipe-" + juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString().substring (0, 16);
    }
}

// For "/r/cake.v2.recipe" the file name is "cake.v2.recipe" and the result "cake.v2": only the
// last dot ends the name. A path without a separator is taken as a file name itself.
juce::String getRecipeName (const juce::String& recipePath)
{
    const auto fileName = recipePath.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    const auto name = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    return runFolderName (name, fileName);
}

juce::File getRecipeWorkFolder (const juce::File& folder, const juce::String& recipeName)
{
    // A name that came from getRecipeName passes the check again unchanged, so the folder and the
    // "recipe_name" global agree.
    return FileOperations::childOf (folder, runFolderName (recipeName, recipeName));
}

const juce::StringArray& getRunGlobalKeys()
{
    // The position in this list is what ties a key to its value in buildRunEnvironment, so a key
    // added, removed or moved here needs the same change in the values array there.
    static const juce::StringArray keys {
        "recipe_name", "recipe_path", "devmode", "JUCEVersion", "start_epoch",
        "userHomeDirectory", "userApplicationDataDirectory", "commonApplicationDataDirectory",
        "userDocumentsDirectory", "commonDocumentsDirectory", "globalApplicationsDirectory",
        "globalApplicationsDirectoryX86", "isWindows", "Windows", "OSname", "is64bit", "UserName",
        "ComputerName", "UserLanguage", "UserRegion", "DisplayLanguage", "DeviceDescription",
        "DeviceManufacturer", "DeviceIdentifiers", "NumCpus", "NumPhysicalCpus", "CpuMegahertz",
        "CpuVendor", "CpuModel", "MemorySizeMB", "PathSeparatorString", "pss", "flavour", "debug", "online"
    };
    return keys;
}

// A failed verification does not stop the work: all three texts are filled in either way, and the
// caller has to look at the returned text before using them.
juce::String buildRunEnvironment (const ListenerArray<AppListener>& app, const RecipeRunFacts& facts,
                                  RecipeRunEnvironment& environment,
                                  const juce::String& recipeName, const juce::String& recipePath,
                                  const juce::String& recipeText, bool& spiceUnknown, juce::String& recipeId,
                                  juce::var& header, const juce::StringArray& builtInSpices)
{
    const RecipeVerifier verifier (app, builtInSpices);
    const auto message = verifier.verifyRecipe (recipeText, spiceUnknown, recipeId, header, false, false);

    auto folders = readStoreObject (app, "allowed_folders");

    for (const auto* key : { "output", "content", "temp" })
    {
        // With "output" at "/data/out" and a recipe named "cake", the script sees
        // "/data/out/cake". An entry for which folderOf gives no folder keeps its stored value,
        // and entries under other keys are passed on as they are.
        if (const auto folder = FolderSettings::folderOf (folders->getProperty (key).toString()); folder != juce::File())
            folders->setProperty (key, getRecipeWorkFolder (folder, recipeName).getFullPathName());
    }

    environment.foldersText = toJson (folders.get());

    // The tools text becomes script code, so it is handed on only as JSON
    // that was parsed and written again, never as the file's own text.
    juce::var apps;
    app.call ([&] (AppListener& listener) { listener.getAllowedApps (apps); });
    environment.appsText = apps.isObject() ? toJson (apps) : juce::String ("{}");

    // The store's entries go in first and the run's own keys are set over them below. A stored
    // entry named "flavour" or "recipe_path" therefore cannot replace the real value.
    auto g = readStoreObject (app, "global_var");
    using Stats = juce::SystemStats;
    using File = juce::File;
    // Listed in the order of getRunGlobalKeys, counted from 0: entry 4 is "start_epoch" in whole
    // seconds, and entry 32 is "flavour", true only when the verification returned no text.
    const juce::var values[] {
        recipeName,
        recipePath,
        facts.monitorMode,
        Stats::getJUCEVersion(),
        (juce::int64) (juce::Time::currentTimeMillis() / 1000),
        specialPath (File::userHomeDirectory),
        getUserConfigFolder().getFullPathName(),        // never JUCE's, which a file written by anyone can move
        specialPath (File::commonApplicationDataDirectory),
        specialPath (File::userDocumentsDirectory),
        specialPath (File::commonDocumentsDirectory),
        specialPath (File::globalApplicationsDirectory),
        specialPath (File::globalApplicationsDirectory),   // there is no separate 32-bit folder here
        false,
        windowsVersionWord(),
        Stats::getOperatingSystemName(),
        Stats::isOperatingSystem64Bit(),
        Stats::getLogonName(),
        Stats::getComputerName(),
        getUserLanguageCode(),
        Stats::getUserRegion(),
        getDisplayLanguageCode(),
        Stats::getDeviceDescription(),
        Stats::getDeviceManufacturer(),
        toArray (getDeviceIdentifiers()),
        Stats::getNumCpus(),
        Stats::getNumPhysicalCpus(),
        facts.cpuMegahertz,
        Stats::getCpuVendor(),
        Stats::getCpuModel(),
        Stats::getMemorySizeInMegabytes(),
        juce::String (File::getSeparatorString()),
        juce::String (File::getSeparatorString()),
        message.isEmpty(),
        facts.monitorMode,
        facts.online
    };

    const auto& keys = getRunGlobalKeys();
    // The array's size is checked when building, but the key list can only be counted at run time,
    // by a jassert that release builds leave out. Neither check notices two entries that swapped
    // places.
    static_assert (std::size (values) == 35);
    jassert (keys.size() == (int) std::size (values));

    for (int i = 0; i < keys.size(); ++i)
        g->setProperty (keys[i], values[i]);

    environment.gvarText = toJson (g.get());
    return message;
}

std::optional<RecipeRunRequest> prepareRecipeRun (const ListenerArray<AppListener>& app,
                                                  const ListenerArray<InterfaceUserListener>& views,
                                                  AlertPrompt& prompts, const RecipeRunFacts& facts,
                                                  const juce::String& currentRecipePath,
                                                  const juce::String& functionName,
                                                  const juce::StringArray& builtInSpices)
{
    if (currentRecipePath.isEmpty())
    {
        prompts.showMessage (AlertPrompt::Icon::warning, "korvantix.app", noRecipeText, "Okay");
        views.call ([] (InterfaceUserListener& view) { view.openCookbook(); });
        return std::nullopt;
    }

    RecipeRunRequest request;

    // The test for an absolute path comes first because juce::File asserts on a relative one in
    // debug builds. A path that fails either test leaves the recipe text empty, and the
    // verification below then refuses it for its missing flavour.
    if (juce::File::isAbsolutePath (currentRecipePath) && juce::File (currentRecipePath).existsAsFile())
    {
        juce::String problem;
        const auto text = readRecipeFile (juce::File (currentRecipePath), problem);

        if (! text.has_value())
        {
            prompts.showMessage (AlertPrompt::Icon::warning, "korvantix.app", "Failed to load recipe\n" + problem);
            log (app, "FAILED to load recipe " + problem);
            return std::nullopt;
        }

        request.recipeText = *text;
    }

    bool spiceUnknown = false;
    juce::String recipeId;
    juce::var header;
    // The header goes in void and is filled before the verification can refuse anything, so its
    // fields can be read below even when message is not empty.
    const auto message = buildRunEnvironment (app, facts, request.environment, getRecipeName (currentRecipePath),
                                              currentRecipePath, request.recipeText, spiceUnknown, recipeId, header,
                                              builtInSpices);

    // An unknown spice also sets message, so this test has to come before the one for message;
    // otherwise the user would get a warning box where only log lines are meant.
    if (spiceUnknown)
    {
        log (app, "FAILED to load recipe spice");
        log (app, "unknown chef !");
        return std::nullopt;
    }

    // Only a recipe asking for a newer core than this one is refused; an equal or older version
    // passes. This comes before the message test, so a recipe that fails both is logged as
    // unsupported.
    if (compareVersions (header["core_version"].toString(), RecipeInstaller::coreVersion) > 0)
    {
        log (app, "FAILED to load recipe");
        log (app, "core_version not supported");
        return std::nullopt;
    }

    if (message.isNotEmpty())
    {
        prompts.showMessage (AlertPrompt::Icon::warning, "korvantix.app", "Failed to load recipe\n" + message);
        log (app, "FAILED to load recipe " + message);
        return std::nullopt;
    }

    // The preset skips the script's own permission question, so only a key
    // that is built in letter for letter earns it.
    request.permissionPreset = builtInSpices.contains (header["spice"].toString(), false) ? 1 : 0;
    request.debugDialogs = facts.monitorMode;
    request.entryFunction = functionName;
    request.isInstaller = header["type"].toString().equalsIgnoreCase ("installer");

    // Start and "-run" ask for "main", which an installer does not have: what
    // starting one means is its install function.
    if (request.isInstaller && functionName == "main")
    {
        const auto functions = CoreJS::scanRecipeFunctions (request.recipeText);

        // An installer with a main of its own keeps it, and one with neither function still asks
        // for "main". Only a missing main together with a present install function changes the
        // entry.
        if (functions.count ("main") == 0 && functions.count (installFunctionName) > 0)
        {
            log (app, "an installer has no main: running " + juce::String (installFunctionName));
            request.entryFunction = installFunctionName;
        }
    }

    return request;
}
