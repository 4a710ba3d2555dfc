#pragma once

#include "platform/DesktopOpener.h"

namespace testing_support
{
    /** A desktop opener that records each request as "url …", "reveal …" or
        "open …" and launches nothing; openPath answers with answer. With a
        reason in nothingOpens, each request is later told to the report as
        one the desktop could not open (on the message thread, as the real
        one does). The caller's thread only. */
    class RecordingOpener : public DesktopOpener
    {
    public:
        bool openUrl (const juce::URL& url) override            { return record ("url ", url.toString (true), true); }
        bool revealFile (const juce::File& file) override       { return record ("reveal ", file.getFullPathName(), true); }
        bool openPath (const juce::File& file) override         { return record ("open ", file.getFullPathName(), answer); }

        juce::StringArray opened;
        bool answer = true;
        juce::String nothingOpens;

    private:
        bool record (const char* kind, const juce::String& target, bool result)
        {
            opened.add (kind + target);

            if (nothingOpens.isNotEmpty())
                makeNothingOpenedTeller() (target, nothingOpens);

            return result;
        }
    };
}
