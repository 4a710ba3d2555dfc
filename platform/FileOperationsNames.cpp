/*
 * Builds paths by text alone, without asking the disk: pathFrom splits a path and adds each name
 * through childOf, which refuses a bad one with an empty File.
 */
#include "platform/FileOperations.h"

namespace FileOperations
{
    juce::File childOf (const juce::File& folder, const juce::String& name)
    {
        if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
            return {};

        auto path = folder.getFullPathName();

        if (! path.endsWithChar ('/'))
            path << '/';

        return juce::File::createFileWithoutCheckingPath (path + name);
    }

    juce::File pathFrom (const juce::File& base, const juce::String& path)
    {
        if (path.isEmpty())
            return {};

        auto file = path.startsWithChar ('/') ? juce::File::createFileWithoutCheckingPath ("/") : base;

        if (file == juce::File())
            return {};

        for (const auto& part : juce::StringArray::fromTokens (path, "/", {}))
        {
            if (part.isEmpty() || part == ".")
                continue;

            // The parent is taken from the text: from /a/b, "../c" gives /a/c even where b is a
            // link.
            file = part == ".." ? file.getParentDirectory() : childOf (file, part);
        }

        return file;
    }
}
