#pragma once

// The folders of a recipe run where the program really has them, for the
// benchmarks that measure natives at the depth of the real data folder: a
// home of its own (HOME points there), the data folder below its ".config",
// the run's output folder in the data folder's "output". One thread.

#include "app/AppListener.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace bench
{
    struct RunFolders
    {
        explicit RunFolders (const juce::String& prefix)
            : place (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, {}))
        {
            output.createDirectory();
            data.getChildFile ("bin").createDirectory();
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            ::unsetenv ("XDG_CONFIG_HOME");
            application.dataFolder = data.getFullPathName();
        }

        ~RunFolders()       { place.deleteRecursively(); }

        /** The run's folders as a job takes them. */
        juce::String asJson() const
        {
            return "{\"output\": " + juce::JSON::toString (output.getFullPathName())
                   + ", \"content\": " + juce::JSON::toString (data.getChildFile ("content/bench").getFullPathName())
                   + ", \"temp\": " + juce::JSON::toString (data.getChildFile ("temp/bench").getFullPathName())
                   + ", \"bin\": " + juce::JSON::toString (data.getChildFile ("bin").getFullPathName()) + "}";
        }

        /** The data folder reaches a run from its application, as in the program. */
        struct Application : public AppListener
        {
            juce::String dataFolder;
            void getDataFolder (juce::String& out) override  { out = dataFolder; }
        };

        const juce::File place;
        const juce::File home = place.getChildFile ("home");
        const juce::File data = home.getChildFile (".config/korvantix.app_data");
        const juce::File output = data.getChildFile ("output/bench");
        Application application;

        JUCE_DECLARE_NON_COPYABLE (RunFolders)
    };
}
