#pragma once

#include <juce_core/juce_core.h>

/** One queued change of the item list. A fresh record addresses nothing:
    empty texts, index 0, no position, no group, a void value, add/set mode. */
struct ItemOperation
{
    juce::String type;          // node type, "file"
    juce::String path;          // the item's path
    int index = 0;              // the item's index; -1 = the first index not yet used for the path
    int position = -1;          // row a new item is inserted at; -1 = append
    int group = -1;             // group of a new item; -1 = none
    juce::String key;           // key inside "props"; empty = the item itself
    juce::var value;            // value to set
    bool remove = false;        // false = add or set, true = remove

    /** The path is a recipe's own text: unless it names an item or a file as
        it stands, it is read as toNativePath makes it ("\" as "/"). Paths of
        real files (drops, choosers, the command line, the rows) keep every
        character, since "\" is an ordinary letter of a file name here. */
    bool recipeText = false;

    /** The key that addresses all of an item's properties at once. */
    static constexpr const char* removeAllPropertiesKey = "RemoveFileProperties";
};
