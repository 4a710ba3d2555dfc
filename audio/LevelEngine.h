#pragma once

#include "app/ListenerArray.h"
#include "script/CoreJSListener.h"
#include "script/NativeArguments.h"

/** The level engine behind the script calls "levelFileAnalyse" and
    "levelFileProcess". One per script job, constructed and destroyed with it.

    Threads: everything runs on the owning job's worker thread; dispatch blocks
    it until the file has been analysed or processed, and progress is
    evaluated re-entrantly in the same interpreter through the progress
    listeners. No locks.
*/
class LevelEngine
{
public:
    LevelEngine();
    ~LevelEngine();

    /** Answers "levelFileAnalyse" and "levelFileProcess" (ignoring case) with
        the whole argument list, storing what they produce in result and
        returning true; any other name returns false and leaves result alone. */
    bool dispatch (const NativeArguments& args, juce::var& result);

    /** Receive the progress calls; last added first. */
    ListenerArray<CoreJSListener> progressListeners;

private:
    JUCE_DECLARE_NON_COPYABLE (LevelEngine)
};
