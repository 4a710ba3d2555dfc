#pragma once

#include "ui/InterfaceUser.h"

/** The main view's item tree view: a juce::TreeView that opens the command
    menu on a right press outside the rows and clears the selection on any
    other press there. Dropped files reach the items as juce::TreeView routes
    them.

    Message thread only.
*/
class InterfaceUser::TreeTool : public juce::TreeView
{
public:
    TreeTool();
    ~TreeTool() override;

    void mouseDown (const juce::MouseEvent&) override;

    /** The application; filled by the main window, not called by the tree itself. */
    ListenerArray<AppListener> appListeners;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TreeTool)
};
