#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** Single entries of the user's stores "global_var", "allowed_apps" and
    "allowed_folders", through the application's store operations. The set and
    remove calls are guarded by the permission prompts in the name table. */
namespace StoreNatives
{
    juce::var getGlobalVar (CoreJS_Api&, const NativeArguments&);
    juce::var setGlobalVar (CoreJS_Api&, const NativeArguments&);
    juce::var removeGlobalVar (CoreJS_Api&, const NativeArguments&);
    juce::var getAllowedApps (CoreJS_Api&, const NativeArguments&);
    juce::var setAllowedApps (CoreJS_Api&, const NativeArguments&);
    juce::var removeAllowedApps (CoreJS_Api&, const NativeArguments&);
    juce::var getAllowedFolders (CoreJS_Api&, const NativeArguments&);
    juce::var setAllowedFolders (CoreJS_Api&, const NativeArguments&);
    juce::var removeAllowedFolders (CoreJS_Api&, const NativeArguments&);
}
