#include "script/NativeArguments.h"

#include "platform/FileOperations.h"

#include <sys/stat.h>

juce::var getArgument (const NativeArguments& args, int index)
{
    if (index < 0 || index >= args.numArguments || args.arguments == nullptr)
        return {};

    return args.arguments[index];
}

juce::String toNativePath (const juce::String& path)
{
    auto result = path.replaceCharacter ('\\', '/');

    while (result.contains ("//"))
        result = result.replace ("//", "/");

    return result;
}

juce::String recipePathText (const juce::String& text)
{
    const auto converted = toNativePath (text);

    if (converted == text)
        return text;

    struct stat info {};
    return ::lstat (text.toRawUTF8(), &info) == 0 ? text : converted;
}

juce::File recipePathFile (const juce::String& text)
{
    return FileOperations::pathFrom (juce::File::getCurrentWorkingDirectory(), recipePathText (text));
}
