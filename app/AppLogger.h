#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The log file "log.txt": the framework's file logger, trimmed to its last
    128 KiB when opened, with a welcome block, registered process-wide for
    writeLogLine while it exists.

    Threads: writing is serialised by the logger's own lock, so lines may come
    from any thread; construction and destruction belong to the message thread.
*/
class AppLogger : public juce::FileLogger
{
public:
    AppLogger (const juce::File& logFile, const juce::String& welcomeText);
    ~AppLogger() override;

    /** The logger that exists now, or nullptr. */
    static AppLogger* getCurrent() noexcept;
};

/** Writes the text unchanged (no stamp) when a logger exists and the text is
    not blank; otherwise does nothing. Any thread. */
void writeLogLine (const juce::String& text);

/** "5 Mar 2024 9:05:07": day without leading zero, English month, year, 24-hour time. */
juce::String formatLogStamp (juce::Time time);

/** The clock the log stamps with; tests may replace it (an empty function restores the real one). */
void setLogClockForTesting (std::function<juce::Time()> clock);
juce::Time getLogClockTime();

/** What one AppListener::addLogLine produces: the file's line and the views'
    line (stamp, blank, at most 2000 characters of the text). Empty lines when
    the text is blank. */
struct StampedLogLine
{
    juce::String fileLine, viewLine;
    bool isEmpty() const noexcept       { return fileLine.isEmpty(); }
};

StampedLogLine makeStampedLogLine (const juce::String& text, juce::Time time);
