#include "script/ToolConfinement.h"

#include "platform/ToolPlaces.h"
#include "script/CoreJS_Api.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace ToolConfinement
{
    bool prepare (CoreJS_Api& api, const juce::String& native, const juce::String& toolName,
                  const juce::StringArray& arguments, const juce::String& workingFolder,
                  Landlock::Ruleset& ruleset)
    {
        const auto check = api.getFileBoundary();
        const auto& areas = api.getBoundaryAreas();
        const auto abi = api.confinementAbi();

        if (abi <= 0)
        {
            if (! std::exchange (api.toldToolsUnconfined, true))
                api.logLine ("Tools cannot be confined on this system (the kernel has no Landlock, or it is turned off): "
                             "a tool may write wherever the program may, so a tool whose arguments name the program's "
                             "data folder is not started");

            if (const auto named = ToolPlaces::argumentNamingTheData (areas, *check, arguments, workingFolder); named.isNotEmpty())
            {
                api.logLine (native + " refused to run " + toolName + ": its argument " + named
                             + " names the program's data folder outside the run's folders");
                return false;
            }

            return true;
        }

        juce::String error;
        ruleset = Landlock::Ruleset::create (abi, error);

        if (! ruleset.isValid())
        {
            api.logLine (native + " could not confine " + toolName + ": " + error);
            return false;
        }

        const auto places = ToolPlaces::writablePlaces (areas, *check, api.getAllowedFolders(),
                                                        juce::File::getSpecialLocation (juce::File::tempDirectory));

        // A place the ruleset does not take is closed to the tool: said once
        // a run, as the tool's failure there names only the file. One gone
        // since the places were listed (a folder another program removed
        // from the system's temporary folder), or a link now, which the
        // listing would have passed over, has nothing of its own to write in.
        for (const auto& place : places)
        {
            int refusal = 0;

            if (! ruleset.grant (place, &refusal) && refusal != ENOENT && refusal != ELOOP && ! api.toldUngrantedPlaces.contains (juce::String (place)))
            {
                api.toldUngrantedPlaces.add (juce::String (place));
                api.logLine (native + " could not let " + toolName + " write in " + juce::String (place)
                             + ": the kernel's confinement did not take it (" + juce::String (std::strerror (refusal)) + ")");
            }
        }

        return true;
    }
}
