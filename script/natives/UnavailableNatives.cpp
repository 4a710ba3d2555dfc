#include "script/natives/UnavailableNatives.h"

#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"

namespace UnavailableNatives
{
    namespace
    {
        juce::var unavailable (CoreJS_Api& api, const NativeArguments& args, const juce::var& failure)
        {
            api.logLine (native::nameOf (args) + " is not available in this build");
            return failure;
        }
    }

    juce::var findfile (CoreJS_Api& api, const NativeArguments& a)          { return unavailable (api, a, false); }
    juce::var getFileBytes (CoreJS_Api& api, const NativeArguments& a)      { return unavailable (api, a, (juce::int64) 0); }
    juce::var getPathInfo (CoreJS_Api& api, const NativeArguments& a)       { return unavailable (api, a, 0); }
    juce::var readfile (CoreJS_Api& api, const NativeArguments& a)          { return unavailable (api, a, juce::String()); }
    juce::var writefile (CoreJS_Api& api, const NativeArguments& a)         { return unavailable (api, a, false); }
    juce::var appendfile (CoreJS_Api& api, const NativeArguments& a)        { return unavailable (api, a, false); }
    juce::var deletefile (CoreJS_Api& api, const NativeArguments& a)        { return unavailable (api, a, false); }
    juce::var readfilebase64 (CoreJS_Api& api, const NativeArguments& a)    { return unavailable (api, a, juce::String()); }
    juce::var writefilebase64 (CoreJS_Api& api, const NativeArguments& a)   { return unavailable (api, a, false); }
    juce::var bytesToDescription (CoreJS_Api& api, const NativeArguments& a) { return unavailable (api, a, juce::String()); }
    juce::var copyfile (CoreJS_Api& api, const NativeArguments& a)          { return unavailable (api, a, false); }
    juce::var renamefile (CoreJS_Api& api, const NativeArguments& a)        { return unavailable (api, a, false); }
    juce::var fileWritable (CoreJS_Api& api, const NativeArguments& a)      { return unavailable (api, a, false); }
    juce::var deletefolder (CoreJS_Api& api, const NativeArguments& a)      { return unavailable (api, a, false); }
    juce::var getFileSHA256 (CoreJS_Api& api, const NativeArguments& a)     { return unavailable (api, a, false); }

    juce::var unzipfile (CoreJS_Api& api, const NativeArguments& a)
    {
        // An error text is the unzip failure; the empty text would mean success.
        return unavailable (api, a, "unzipfile is not available in this build");
    }

    juce::var openUrl (CoreJS_Api& api, const NativeArguments& a)           { return unavailable (api, a, false); }
    juce::var downloadFile (CoreJS_Api& api, const NativeArguments& a)      { return unavailable (api, a, false); }

    bool checkOnline()
    {
        return false;
    }
}
