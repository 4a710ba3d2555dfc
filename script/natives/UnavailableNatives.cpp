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

    juce::var shellExecute (CoreJS_Api& api, const NativeArguments& a)      { return unavailable (api, a, false); }
    juce::var launchInDefaultBrowser (CoreJS_Api& api, const NativeArguments& a) { return unavailable (api, a, false); }
    juce::var revealPath (CoreJS_Api& api, const NativeArguments& a)        { return unavailable (api, a, false); }

    juce::var checkDependencies (CoreJS_Api& api, const NativeArguments& a)
    {
        // As with an unreadable allow-list: every tool counts as missing, so
        // the first name is the answer (false only for an empty list).
        const auto names = native::argText (a, 0);
        return unavailable (api, a, names.isEmpty() ? juce::var (false)
                                                    : juce::var (names.upToFirstOccurrenceOf (",", false, false)));
    }

    juce::var cmd (CoreJS_Api& api, const NativeArguments& a)               { return unavailable (api, a, false); }

    bool checkOnline()
    {
        return false;
    }

    void loadCommandHashes (CoreJS_Api&, std::map<juce::String, juce::String>& commandHashes)
    {
        commandHashes.clear();
    }
}
