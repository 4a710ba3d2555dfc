#pragma once

#include <juce_core/juce_core.h>

/** The argument list of one api.call: index 0 the entry handle, 1 the job
    handle, 2 the native's name, the script's own arguments from 3 on. */
using NativeArguments = juce::var::NativeFunctionArgs;

/** A copy of the argument at index, or a void value past the end. */
juce::var getArgument (const NativeArguments& args, int index);

/** The recipe API's path normaliser: every "\" becomes "/" and runs of "/"
    collapse to one, so recipes written with Windows separators keep working.
    Only for paths a recipe writes in its own text: a path that names a real
    file (an item, a drop, a chooser's answer, the command line) keeps every
    character, since "\" is an ordinary letter of a file name here. */
juce::String toNativePath (const juce::String& path);

/** A path text a recipe hands to a native, by the one rule every native that
    takes a path (and the level engine) follows: when it names an entry on
    disk as it stands (a link counts, even a dangling one) it is taken as
    written, since a name from outside may hold a "\". Otherwise a "\" is a
    separator only where the text before it names an existing folder, so a
    Windows-written join into a folder still lands there, and a letter of the
    name anywhere else, so a file about to be made is made as named
    ("…/out/back\slash_gain.wav"); runs of "/" collapse to one. A relative
    text is looked up from the working folder. */
juce::String recipePathText (const juce::String& text);

/** While it lives, recipePathText on this thread keeps these folders' own
    names (a run's folders) as they are written when a text starts with one:
    a run's folder is named after the recipe's file, whose "\" is a letter,
    never a separator into another recipe's folder. The dispatcher sets it
    around every native, on the thread that runs the script; the names must
    outlive it. */
class ScopedRunFolderNames
{
public:
    explicit ScopedRunFolderNames (const juce::StringArray& names);
    ~ScopedRunFolderNames();

private:
    const juce::StringArray* const previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedRunFolderNames)
};

/** recipePathText as a file, relative texts from the working folder, each
    part a plain name (a leading "~" is never the home folder). None for an
    empty text. */
juce::File recipePathFile (const juce::String& text);
