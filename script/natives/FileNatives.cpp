#include "script/natives/FileNatives.h"

#include "script/NativeHelpers.h"

namespace FileNatives
{
    juce::File pathArgument (const NativeArguments& args, int n)
    {
        const auto path = toNativePath (native::argText (args, n));

        if (path.isEmpty())
            return {};

        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::var fileExists (CoreJS_Api&, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);
        return file != juce::File() && file.exists();
    }

    juce::var makeFolder (CoreJS_Api&, const NativeArguments& args)
    {
        const auto folder = pathArgument (args, 0);

        if (folder == juce::File())
            return false;

        return folder.createDirectory().wasOk() && folder.isDirectory();
    }
}
