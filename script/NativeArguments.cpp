#include "script/NativeArguments.h"

#include "platform/FileOperations.h"

#include <string>
#include <string_view>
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

namespace
{
    thread_local const juce::StringArray* runFolderNames = nullptr;

    // The longest of the run's folders the text starts with, as a whole
    // name, in bytes; 0 for none.
    size_t runFolderPrefix (const std::string& bytes)
    {
        size_t longest = 0;

        if (runFolderNames != nullptr)
        {
            for (const auto& name : *runFolderNames)
            {
                const auto size = name.getNumBytesAsUTF8();

                if (size > longest && bytes.compare (0, size, name.toRawUTF8()) == 0
                    && (bytes.size() == size || bytes[size] == '/' || bytes[size] == '\\'))
                    longest = size;
            }
        }

        return longest;
    }
}

ScopedRunFolderNames::ScopedRunFolderNames (const juce::StringArray& names)
    : previous (runFolderNames)
{
    runFolderNames = &names;
}

ScopedRunFolderNames::~ScopedRunFolderNames()
{
    runFolderNames = previous;
}

juce::String recipePathText (const juce::String& text)
{
    struct stat info {};

    if (! text.containsChar ('\\'))
    {
        const auto converted = toNativePath (text);
        return converted == text || ::lstat (text.toRawUTF8(), &info) == 0 ? text : converted;
    }

    // A text that names an entry as written keeps every character.
    if (::lstat (text.toRawUTF8(), &info) == 0)
        return text;

    // Each "\" is a separator only where what stands before it names an
    // existing folder (a Windows-written join into one); anywhere else it is
    // a letter of a name, also of a file that is about to be made. Bytes,
    // not characters: "\" and "/" are ASCII, and the text is not copied
    // once per character.
    const std::string bytes (text.toRawUTF8());
    const auto kept = runFolderPrefix (bytes);
    std::string result (bytes, 0, kept);
    result.reserve (bytes.size());

    // Nothing before it stands for the root, as nothing before a "/" does.
    for (const auto c : std::string_view (bytes).substr (kept))
    {
        if (c == '\\' && (result.empty() || (::stat (result.c_str(), &info) == 0 && S_ISDIR (info.st_mode))))
        {
            if (result.empty() || result.back() != '/')
                result.push_back ('/');
        }
        else if (c != '/' || result.empty() || result.back() != '/')
        {
            result.push_back (c);
        }
    }

    return juce::String::fromUTF8 (result.data(), (int) result.size());
}

juce::File recipePathFile (const juce::String& text)
{
    const auto path = recipePathText (text);

    // The working folder (a getcwd) only for a relative text.
    return FileOperations::pathFrom (path.startsWithChar ('/') ? juce::File() : juce::File::getCurrentWorkingDirectory(), path);
}
