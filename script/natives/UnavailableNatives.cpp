/*
 * Answers both network natives through one helper, which logs the name found in the call's
 * arguments and hands back the failure value it was given; checkOnline answers false without
 * logging.
 */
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


    juce::var openUrl (CoreJS_Api& api, const NativeArguments& a)           { return unavailable (api, a, false); }
    juce::var downloadFile (CoreJS_Api& api, const NativeArguments& a)      { return unavailable (api, a, false); }

    bool checkOnline()
    {
        return false;
    }
}
