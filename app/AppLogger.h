#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The log file "log.txt": a file logger that opens and closes the file for
    every text, trimmed to its last 128 KiB when opened, with a welcome block
    stamped by the log clock, registered process-wide for writeLogLine while it
    exists.

    It does the framework's FileLogger work itself because that one stamps its
    welcome block with the real clock.

    Threads: writing is serialised by the logger's own lock, so lines may come
    from any thread; construction and destruction belong to the message thread.
*/
class AppLogger : public juce::Logger
{
public:
    /** How much one session may write: a recipe can echo any text, as often
        as it likes, and the file is only trimmed at the next start. */
    struct Limits
    {
        /** Longer texts are cut there, with a mark saying how much was left out. */
        int maxLineLength = 64 * 1024;
        /** Bytes one logger adds to the file at most; one line then says the rest was left out. */
        juce::int64 maxSessionBytes = 32 * 1024 * 1024;
    };

    AppLogger (const juce::File& logFile, const juce::String& welcomeText);
    AppLogger (const juce::File& logFile, const juce::String& welcomeText, Limits limits);
    ~AppLogger() override;

    /** The logger that exists now, or nullptr. */
    static AppLogger* getCurrent() noexcept;

    const juce::File& getLogFile() const noexcept   { return logFile; }

    /** Appends the text (cut when longer than the line limit) and CR LF,
        until the session's bytes are used up. */
    void logMessage (const juce::String& text) override;

    /** Files are cut to their last this many bytes when a logger opens them. */
    static constexpr juce::int64 maxInitialFileSize = 128 * 1024;

private:
    const juce::File logFile;
    const Limits limits;
    juce::CriticalSection logLock;
    juce::int64 sessionBytes = 0;   // under logLock
    bool sessionFull = false;       // under logLock

    JUCE_DECLARE_NON_COPYABLE (AppLogger)
};

/** Writes the text unchanged (no stamp) when a logger exists and the text is
    not blank; otherwise does nothing. Any thread. */
void writeLogLine (const juce::String& text);

/** "5 Mar 2024 9:05:07": day without leading zero, English month, year, 24-hour time. */
juce::String formatLogStamp (juce::Time time);

/** "5 Mar 2024 9:05:07am": the welcome block's 12-hour form ("12:00:00am" at midnight). */
juce::String formatWelcomeStamp (juce::Time time);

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

/** The whole file side of AppListener::addLogLine: stamps the text with the
    log clock and writes the file line. Returns the line so that the caller
    can hand viewLine to the views (nothing was written when it is empty). */
StampedLogLine writeStampedLogLine (const juce::String& text);
