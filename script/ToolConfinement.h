#pragma once

#include "platform/Landlock.h"

#include <juce_core/juce_core.h>

class CoreJS_Api;

/** What a tool started for a run may change: the kernel lets it write only
    where the run's natives may (ToolPlaces), so an allowed tool rewrites no
    allow-list, store or recipe. Where the kernel cannot confine it, a call
    whose arguments name the data folder outside the run's folders is refused
    instead, and the run's log says once that tools are not confined here.

    Threads: the job's worker thread, inside the native that starts a tool.
*/
namespace ToolConfinement
{
    /** Readies the start of a tool with these arguments in this working
        folder. True when it may start: with the ruleset made, or without one
        where the kernel cannot confine. False, with a log line, when it may
        not: an argument names the data folder and nothing confines the tool,
        or the kernel refused the ruleset. A place the ruleset does not take
        stays closed to the tool, and the log says so once a run. */
    bool prepare (CoreJS_Api& api, const juce::String& native, const juce::String& toolName,
                  const juce::StringArray& arguments, const juce::String& workingFolder,
                  Landlock::Ruleset& ruleset);
}
