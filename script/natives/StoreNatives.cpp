#include "script/natives/StoreNatives.h"

#include "app/FolderSettings.h"
#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"

namespace StoreNatives
{
    using namespace native;

    namespace
    {
        const juce::String globalVariables ("global_var"), allowedApps ("allowed_apps"), allowedFolders ("allowed_folders");

        // An empty name is refused like a missing one: juce::Identifier asserts
        // on it, and the store file would keep a "" entry.
        juce::var read (CoreJS_Api& api, const juce::String& store, const NativeArguments& args)
        {
            const auto name = argText (args, 0);

            if (name.isEmpty())
                return false;

            juce::String value;
            api.callApp ([&] (AppListener& l) { l.getStoreValue (store, name, value); });
            return value;
        }

        juce::var write (CoreJS_Api& api, const juce::String& store, const NativeArguments& args)
        {
            const auto name = argText (args, 0), value = argText (args, 1);

            if (name.isEmpty())
                return false;

            // Only what the store really took is a success: a refused value
            // or a failed write must not read as done to the recipe.
            bool written = false;
            api.callApp ([&] (AppListener& l) { l.setStoreValue (store, name, value, &written); });
            return written;
        }

        juce::var remove (CoreJS_Api& api, const juce::String& store, const NativeArguments& args)
        {
            const auto name = argText (args, 0);

            if (name.isEmpty())
                return false;

            bool written = false;
            api.callApp ([&] (AppListener& l) { l.removeStoreValue (store, name, &written); });
            return written;
        }
    }

    juce::var getGlobalVar (CoreJS_Api& api, const NativeArguments& args)        { return read (api, globalVariables, args); }
    juce::var setGlobalVar (CoreJS_Api& api, const NativeArguments& args)        { return write (api, globalVariables, args); }
    juce::var removeGlobalVar (CoreJS_Api& api, const NativeArguments& args)     { return remove (api, globalVariables, args); }

    juce::var getAllowedApps (CoreJS_Api& api, const NativeArguments& args)
    {
        // No value rather than an empty text: the script then finds no tool.
        const auto path = read (api, allowedApps, args);
        return path.isString() && path.toString().isEmpty() ? juce::var() : path;
    }

    juce::var setAllowedApps (CoreJS_Api& api, const NativeArguments& args)      { return write (api, allowedApps, args); }
    juce::var removeAllowedApps (CoreJS_Api& api, const NativeArguments& args)   { return remove (api, allowedApps, args); }
    juce::var getAllowedFolders (CoreJS_Api& api, const NativeArguments& args)   { return read (api, allowedFolders, args); }
    juce::var setAllowedFolders (CoreJS_Api& api, const NativeArguments& args)
    {
        // The store refuses such a setting too; here the recipe learns it.
        const auto value = argText (args, 1);

        if (const auto reason = FolderSettings::refusal (argText (args, 0), value, api.applicationDataFolder()); reason.isNotEmpty())
        {
            api.logLine ("setAllowedFolders refused " + value + ": " + reason);
            return false;
        }

        return write (api, allowedFolders, args);
    }
    juce::var removeAllowedFolders (CoreJS_Api& api, const NativeArguments& args) { return remove (api, allowedFolders, args); }
}
