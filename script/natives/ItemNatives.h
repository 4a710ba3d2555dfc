#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** Dialogs, file choosers, the item list and its per-file properties, and the
    main view's status text: each forwards to the AppListener operation of the
    same name, which the application hands on to the views. */
namespace ItemNatives
{
    juce::var dialog (CoreJS_Api&, const NativeArguments&);
    juce::var openFileDialog (CoreJS_Api&, const NativeArguments&);
    juce::var saveFileDialog (CoreJS_Api&, const NativeArguments&);
    juce::var openFolderDialog (CoreJS_Api&, const NativeArguments&);
    juce::var openFilesFoldersDialog (CoreJS_Api&, const NativeArguments&);
    juce::var getFiles (CoreJS_Api&, const NativeArguments&);
    juce::var setFiles (CoreJS_Api&, const NativeArguments&);
    juce::var getItems (CoreJS_Api&, const NativeArguments&);
    juce::var setItems (CoreJS_Api&, const NativeArguments&);
    juce::var setMainMessage (CoreJS_Api&, const NativeArguments&);
    juce::var getFileProperty (CoreJS_Api&, const NativeArguments&);
    juce::var setFileProperty (CoreJS_Api&, const NativeArguments&);
    juce::var removeFileProperty (CoreJS_Api&, const NativeArguments&);
    juce::var getFormDialog (CoreJS_Api&, const NativeArguments&);
}
