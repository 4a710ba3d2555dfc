#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/NamedStores.h"

/** How the application drives the main view. Implemented by InterfaceUser only;
    every operation has an empty default, and out-parameters are left
    unchanged by default.

    Threads: the application forwards script jobs' calls on the job pool's
    worker thread and the views' own calls on the message thread. The main
    view queues whatever touches components and applies it in its 100 ms timer;
    each operation's implementation says which threads it accepts.
*/
class InterfaceUserListener
{
public:
    virtual ~InterfaceUserListener() = default;

    /** A named store entry was written: the settings view shows it. */
    virtual void refreshSettings (const NamedStores::Change& /*change*/) {}
    virtual void addLogLine (const juce::String& /*text*/) {}
    virtual void setProgress (double /*percent*/) {}
    virtual void filesDropped (const juce::StringArray& /*paths*/, int /*position*/, int /*group*/) {}
    virtual void selectRecipeByFile (const juce::String& /*path*/) {}
    virtual void reselectRecipe() {}
    virtual void getItems (juce::var& /*out*/) {}
    virtual void setItems (const juce::var& /*items*/) {}
    virtual void clearItemCache() {}
    virtual void setFiles (const juce::var& /*files*/) {}
    virtual void getFiles (juce::var& /*out*/) {}
    virtual void getFilePaths (juce::StringArray& /*out*/) {}
    virtual void isBusy (bool& /*out*/) {}
    virtual void setBusy (const bool /*busy*/) {}
    virtual void setMonitorMode (bool /*on*/) {}
    virtual void showAbout() {}
    /** 0 items view, 1 settings view, 2 dialog view. */
    virtual void setViewState (int /*state*/, bool /*force*/) {}
    virtual void openCookbook() {}
    virtual void closeCookbook() {}
    virtual void addFiles (const juce::StringArray& /*paths*/, int /*position*/, int /*group*/) {}
    virtual void addFile (const juce::String& /*path*/, int /*position*/, int /*group*/) {}
    virtual void removeFile (const juce::String& /*path*/, int /*index*/) {}
    virtual void removeSelectedFiles() {}
    virtual void selectAllFiles() {}
    virtual void clearGroupOfSelected() {}
    virtual void removeAllFiles() {}
    virtual void refreshCookbook() {}
    virtual void setRecipeInfo (const juce::String& /*chef*/, const juce::String& /*title*/,
                                const juce::String& /*description*/, const juce::String& /*instructions*/) {}
    /** The recipe header's "functions" text. */
    virtual void setRecipeFunctions (const juce::String& /*functions*/) {}
    virtual void setMainMessage (const juce::String& /*text*/) {}
    virtual void removeAllFileProperties() {}
    virtual void getFileProperty (juce::var& /*out*/, const juce::String& /*path*/, int /*index*/, const juce::String& /*key*/) {}
    virtual void setFileProperty (const juce::String& /*path*/, int /*index*/, const juce::String& /*key*/, const juce::String& /*value*/) {}
    virtual void removeFileProperty (const juce::String& /*path*/, int /*index*/, const juce::String& /*key*/) {}
    virtual void showTooltip (int /*x*/, int /*y*/, const juce::String& /*text*/) {}
    virtual void applyPalette() {}
    /** The recipe header's "asset": an address, a path or empty. */
    virtual void setRecipeAsset (const juce::String& /*asset*/) {}
    virtual void showCoverHint (bool /*show*/) {}
    virtual void startDragging (const juce::var& /*description*/, juce::Component* /*source*/, const juce::Image& /*image*/) {}
    virtual void scrollTree (const juce::MouseEvent& /*event*/, const juce::MouseWheelDetails& /*wheel*/) {}
    virtual void getTreeState (juce::var& /*out*/) {}
    virtual void setTreeState (const juce::var& /*state*/) {}
    virtual void dialogOpened() {}
    virtual void dialogClosed() {}
    /** Fills the three lists with the cookbook's installer registry. */
    virtual void getInstallerRegistry (juce::StringArray& /*files*/, juce::StringArray& /*tools*/, juce::StringArray& /*titles*/) {}
};
