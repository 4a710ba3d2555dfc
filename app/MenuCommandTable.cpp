#include "app/MenuCommandTable.h"

namespace
{
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    constexpr int alt = juce::ModifierKeys::altModifier;

    juce::KeyPress key (int keyCode, int modifiers = 0)
    {
        return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0);
    }

    std::vector<MenuCommand> makeTable()
    {
        using E = MenuCommand::Enabled;
        const auto del = juce::KeyPress::deleteKey, back = juce::KeyPress::backspaceKey;

        // "About recipe" keeps F1 and "Tools" Shift+Ctrl+I as stored: "Help" and
        // "Clear Items Cache" are registered before them and receive those keys.
        return {
            { 1,  "Quit",                            "Closes the app",                                   E::unlessJobsExist, false, { key ('q', ctrl) } },
            { 2,  "Select all files",                "Select all files",                                 E::unlessJobsExist, false, { key ('a', ctrl) } },
            { 3,  "Add file/folders",                "Add file/folders",                                 E::unlessJobsExist, false, { key ('a', shift | ctrl) } },
            { 4,  "Remove files",                    "Remove selected files",                            E::unlessJobsExist, false, { key (del), key (back) } },
            { 5,  "Remove all files",                "Clear the files",                                  E::unlessJobsExist, false, { key (del, ctrl), key (back, ctrl) } },
            { 6,  "Clear Items Cache",               "Clear the items cache",                            E::unlessJobsExist, false, { key ('i', shift | ctrl) } },
            { 7,  "Delete recipe",                   "Deletes the current recipe",                       E::whenRecipeFileExistsAndNoJobs, false, { key ('r', shift | ctrl) } },
            { 8,  "Monitor",                         "get a dialog for system operations",               E::unlessJobsExist, true,  { key ('d', ctrl | alt) } },
            { 9,  "Preferences",                     "App settings",                                     E::always,          false, { key ('.', ctrl) } },
            { 10, "About recipe",                    "Recipe About",                                     E::unlessJobsExist, false, { key (juce::KeyPress::F1Key) } },
            { 11, "Config recipe",                   "Recipe Config",                                    E::unlessJobsExist, false, { key (juce::KeyPress::F2Key) } },
            { 12, "Help",                            "Open online help",                                 E::always,          false, { key (juce::KeyPress::F1Key) } },
            { 13, "About",                           "Show app info",                                    E::unlessJobsExist, false, {} },
            { 14, "Tools",                           "Show tools install menu",                          E::unlessJobsExist, false, { key ('i', shift | ctrl) } },
            { 15, "Show output folder",              "Reveal the output folder in the OS file explorer", E::always,          false, { key ('e', ctrl) } },
            { 16, "Open cookbook",                   "Opens the cookbook and ready to filter the list",  E::always,          false, { key ('f', ctrl) } },
            { 17, "About",                           "About app",                                        E::unlessJobsExist, false, { key ('a', ctrl | alt) } },
            { 18, "Clear group from selected files", "Clear group number from selected files",           E::unlessJobsExist, false, { key (del, shift), key (back, shift) } },
            { 19, "Get new recipes",                 "Browse the official online recipes",               E::always,          false, { key ('o', ctrl) } },
            { 20, "Show log file",                   "Show the log file",                                E::always,          false, { key ('l', ctrl) } },
        };
    }
}

const std::vector<MenuCommand>& getMenuCommandTable()
{
    static const std::vector<MenuCommand> table = makeTable();
    return table;
}

const MenuCommand* findMenuCommand (int commandId)
{
    auto& table = getMenuCommandTable();

    if (commandId < MenuCommandIds::first || commandId > MenuCommandIds::last)
        return nullptr;

    return &table[(size_t) (commandId - MenuCommandIds::first)];
}

const juce::Array<int>& getMenuCommandRegistrationOrder()
{
    static const juce::Array<int> order { 2, 3, 4, 5, 6, 1, 12, 14, 13, 10, 17, 20, 9, 18, 15, 19, 16, 8, 11, 7 };
    return order;
}
