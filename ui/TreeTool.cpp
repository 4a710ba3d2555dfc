/*
 * Fills a fresh command menu on each right press that reaches the view itself; another button
 * deselects the rows instead.
 */
#include "ui/TreeTool.h"

#include "app/CommandMenu.h"

InterfaceUser::TreeTool::TreeTool()
    : juce::TreeView ("filesTreeView")
{
}

InterfaceUser::TreeTool::~TreeTool()
{
    // The view does not own its root item, so this only detaches it.
    setRootItem (nullptr);
}

void InterfaceUser::TreeTool::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        buildCommandMenu (menu);

        if (menu.getNumItems() > 0)
            menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());

        return;
    }

    clearSelectedItems();
}
