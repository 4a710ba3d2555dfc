/*
 * Writes the session log to one file and lets other code reach it through a process-wide pointer.
 * A new logger trims the old file, writes its welcome block and only then registers itself, so
 * writeLogLine cannot reach it before that block is written. A stamped text goes from
 * writeStampedLogLine through makeStampedLogLine and writeLogLine to logMessage, which applies the
 * line and session limits. writeLogLine takes currentLock first and logLock inside it, an order
 * that new code must keep to avoid a deadlock.
 */
#include "app/AppLogger.h"

#include <mutex>

namespace
{
    // Guards the process-wide pointer; writeLogLine holds it while writing so
    // that a logger is never deleted under a writer.
    juce::CriticalSection currentLock;
    AppLogger* registeredLogger = nullptr;

    std::mutex clockLock;
    std::function<juce::Time()> testClock;

    const char* const monthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

    juce::String twoDigits (int value)
    {
        return juce::String (value).paddedLeft ('0', 2);
    }

    // "5 Mar 2024 9:05:07" with the hour given, which the two clocks show differently.
    juce::String formatStamp (juce::Time time, int shownHour)
    {
        // JUCE counts months from 0, which matches the array's index. Minutes and seconds are
        // padded to two digits, the hour is not.
        return juce::String (time.getDayOfMonth()) + " " + monthNames[time.getMonth()] + " " + juce::String (time.getYear())
             + " " + juce::String (shownHour) + ":" + twoDigits (time.getMinutes()) + ":" + twoDigits (time.getSeconds());
    }

    // Keeps the part after the first line break within the last
    // maxInitialFileSize bytes. Every write is checked: a failed trim leaves
    // the old file as it was.
    void trimLogFile (const juce::File& file)
    {
        const auto size = file.getSize();

        if (size <= AppLogger::maxInitialFileSize)
            return;

        juce::MemoryBlock tail;

        {
            juce::FileInputStream in (file);

            // For a file of 200,000 bytes, reading starts at byte 68,928, which leaves the last
            // 131,072.
            if (! in.openedOk() || ! in.setPosition (size - AppLogger::maxInitialFileSize))
                return;

            in.readIntoMemoryBlock (tail);
        }

        const auto* bytes = static_cast<const char*> (tail.getData());
        size_t start = 0;

        for (;; ++start)
        {
            // A tail without a line break, or with a zero byte before the first one, leaves the
            // file whole, whatever its size.
            if (start >= tail.getSize() || bytes[start] == 0)
                return;

            if (bytes[start] == '\n' || bytes[start] == '\r')
                break;
        }

        juce::TemporaryFile temporary (file);

        {
            juce::FileOutputStream out (temporary.getFile(), 0);

            if (! out.openedOk() || ! out.write (bytes + start, tail.getSize() - start))
                return;

            out.flush();

            if (! out.getStatus().wasOk())
                return;
        }

        // The stream is closed at the end of the block above, so the complete tail is in the
        // temporary file before it takes the log's place.
        temporary.overwriteTargetFileWithTemporary();
    }
}

//==============================================================================
AppLogger::AppLogger (const juce::File& file, const juce::String& welcomeText)
    : AppLogger (file, welcomeText, Limits())
{
}

AppLogger::AppLogger (const juce::File& file, const juce::String& welcomeText, Limits limitsToUse)
    : logFile (file), limits (limitsToUse)
{
    trimLogFile (logFile);

    if (! logFile.exists())
        logFile.create();   // with its folders; a failure only loses lines

    juce::String welcome;
    welcome << "\r\n"
            << juce::String::repeatedString ("*", 58) << "\r\n"
            << welcomeText << "\r\n"
            << "Log started: " << formatWelcomeStamp (getLogClockTime()) << "\r\n";
    logMessage (welcome);

    const juce::ScopedLock guard (currentLock);
    registeredLogger = this;
}

AppLogger::~AppLogger()
{
    {
        const juce::ScopedLock guard (currentLock);

        // A logger created after this one has taken over the pointer and must stay registered.
        if (registeredLogger == this)
            registeredLogger = nullptr;
    }

    // JUCE keeps a plain pointer to its current logger and does not own it, so it would dangle if
    // left set.
    if (juce::Logger::getCurrentLogger() == this)
        juce::Logger::setCurrentLogger (nullptr);
}

AppLogger* AppLogger::getCurrent() noexcept
{
    const juce::ScopedLock guard (currentLock);
    return registeredLogger;
}

void AppLogger::logMessage (const juce::String& text)
{
    const juce::ScopedLock guard (logLock);

    if (sessionFull)
        return;

    auto line = text;

    // Under the default limit a text of 70,000 characters keeps its first 65,536 and the mark
    // reports 4,464 left out. The mark comes on top of the limit.
    if (const auto length = text.length(); length > limits.maxLineLength)
        line = text.substring (0, limits.maxLineLength) + " [... cut: " + juce::String (length - limits.maxLineLength)
             + " more characters left out]";

    auto numBytes = (juce::int64) line.getNumBytesAsUTF8() + 2;

    // A line that lands exactly on the limit still goes in: with a limit of 100 and 90 bytes
    // written, 8 ASCII characters plus CR LF fit and 9 do not. The first line that does not fit is
    // replaced by the notice, which may itself run past the limit.
    if (sessionBytes + numBytes > limits.maxSessionBytes)
    {
        line = "[... this session has written " + juce::String (sessionBytes) + " bytes to the log: the rest of its lines are left out]";
        numBytes = (juce::int64) line.getNumBytesAsUTF8() + 2;
        sessionFull = true;
    }

    // JUCE opens an existing file at its end, so this appends. When the file cannot be opened the
    // line is lost and costs none of the session's bytes.
    juce::FileOutputStream out (logFile, 256);

    if (out.openedOk())
    {
        out << line << "\r\n";
        sessionBytes += numBytes;
    }
}

//==============================================================================
void writeLogLine (const juce::String& text)
{
    if (text.trim().isEmpty())
        return;

    const juce::ScopedLock guard (currentLock);

    if (registeredLogger != nullptr)
        registeredLogger->logMessage (text);
}

juce::String formatLogStamp (juce::Time time)
{
    return formatStamp (time, time.getHours());
}

juce::String formatWelcomeStamp (juce::Time time)
{
    const auto hours = time.getHours();
    // Hours 0 and 12 both show as 12, told apart by am and pm; hour 13 shows as 1 with pm.
    return formatStamp (time, hours % 12 == 0 ? 12 : hours % 12) + (hours < 12 ? "am" : "pm");
}

void setLogClockForTesting (std::function<juce::Time()> clock)
{
    std::lock_guard<std::mutex> guard (clockLock);
    testClock = std::move (clock);
}

juce::Time getLogClockTime()
{
    std::function<juce::Time()> clock;

    {
        std::lock_guard<std::mutex> guard (clockLock);
        clock = testClock;
    }

    // The copy is called after the lock is released: std::mutex is not recursive, so a clock that
    // called back into these functions would otherwise deadlock.
    return clock != nullptr ? clock() : juce::Time::getCurrentTime();
}

StampedLogLine makeStampedLogLine (const juce::String& text, juce::Time time)
{
    if (text.trim().isEmpty())
        return {};

    const auto stamp = formatLogStamp (time) + " ";
    return { stamp + text, stamp + text.substring (0, 2000) };
}

StampedLogLine writeStampedLogLine (const juce::String& text)
{
    auto line = makeStampedLogLine (text, getLogClockTime());

    if (! line.isEmpty())
        writeLogLine (line.fileLine);

    return line;
}
