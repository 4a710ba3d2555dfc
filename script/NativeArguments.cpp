#include "script/NativeArguments.h"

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
