#pragma once

#include "platform/DesktopOpener.h"

namespace testing_support
{
    /** A desktop opener that records each request as "url …", "reveal …" or
        "open …" and launches nothing; openPath answers with answer. The
        caller's thread only. */
    class RecordingOpener : public DesktopOpener
    {
    public:
        bool openUrl (const juce::URL& url) override            { opened.add ("url " + url.toString (true)); return true; }
        bool revealFile (const juce::File& file) override       { opened.add ("reveal " + file.getFullPathName()); return true; }
        bool openPath (const juce::File& file) override         { opened.add ("open " + file.getFullPathName()); return answer; }

        juce::StringArray opened;
        bool answer = true;
    };
}
