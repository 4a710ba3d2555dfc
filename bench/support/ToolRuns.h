#pragma once

// Outside programs a benchmark compares against: found on PATH, run to their
// end, timed. For the benchmark programs only; one thread.

#include "platform/ChildProcess.h"
#include "platform/FileOperations.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace bench
{
    /** CPU seconds (user and system) of this process, or of its reaped
        children: on a machine others share, these stay what the work costs. */
    inline double cpuSeconds (int who)
    {
        rusage usage {};
        getrusage (who, &usage);
        return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
             + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
    }

    /** The program's path from PATH, or empty when it is not installed. */
    inline std::string findTool (const char* name)
    {
        const char* path = std::getenv ("PATH");

        for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin", ":", {}))
        {
            const auto file = FileOperations::childOf (juce::File (folder), name);

            if (file.existsAsFile() && file.hasReadAccess())
                return file.getFullPathName().toStdString();
        }

        return {};
    }

    /** What a tool's run took: its CPU seconds and the wall-clock seconds
        from its start to its end; both negative when it is missing or fails. */
    struct ToolTime
    {
        double cpu = -1.0, wall = -1.0;
    };

    /** Runs a tool to its end, its output read and dropped. */
    inline ToolTime timeTool (std::vector<std::string> arguments)
    {
        const auto executable = findTool (arguments.front().c_str());

        if (executable.empty())
            return {};

        ChildProcess child;
        ChildProcess::Launch launch;
        launch.executable = executable;
        launch.arguments = std::move (arguments);
        const double before = cpuSeconds (RUSAGE_CHILDREN);
        const double start = juce::Time::getMillisecondCounterHiRes();

        if (juce::String error; ! child.start (launch, error))
            return {};

        OutputBuffer output;

        while (child.pump (output, 100))
            output.clear();

        child.reap();
        const double wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const double used = cpuSeconds (RUSAGE_CHILDREN) - before;
        return child.getExitCode() == 0 ? ToolTime { used, wall } : ToolTime {};
    }
}
