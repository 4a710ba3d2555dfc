#pragma once

#include "app/ListenerArray.h"
#include "platform/FileBoundary.h"
#include "audio/LoudnessMeterHandle.h"
#include "script/CoreJSListener.h"
#include "script/NativeArguments.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <optional>

struct AudioFileCheck;

/** The level engine behind the script calls "levelFileAnalyse" and
    "levelFileProcess". One per script job, constructed and destroyed with it.

    Threads: everything runs on the owning job's worker thread; dispatch blocks
    it until the file has been analysed or processed, and progress is
    evaluated re-entrantly in the same interpreter through the progress
    listeners. No locks.
*/
class LevelEngine
{
    // The meter's slot comes first: its settings live as long as the job,
    // and the meter's free functions take the engine's address as the
    // slot's.
    LoudnessMeterSlot meter;

public:
    LevelEngine();
    ~LevelEngine();

    /** Answers "levelFileAnalyse" and "levelFileProcess" (ignoring case) with
        the whole argument list, storing what they produce in result and
        returning true; any other name returns false and leaves result alone. */
    bool dispatch (const NativeArguments& args, juce::var& result);

    /** Asked between blocks: true when the run was cancelled, aborted or is
        shutting down, and the call must end at once. Called on the worker
        thread; whatever it reads must be safe to read there (atomics). */
    std::function<bool()> stopRequested;

    /** The boundary an output file is written within: asked before the
        output is made, and handed to the writer, which judges again the
        folder it really writes in. None lets every target go ahead. Worker
        thread. */
    std::function<std::optional<FileBoundary::Guard>()> outputGuard;

    /** Receive the progress calls; last added first. */
    ListenerArray<CoreJSListener> progressListeners;

    /** Told each line the engine logs (a refused call); on the worker thread. */
    std::function<void (const juce::String&)> logLine;

    /** The script text of one progress call, as a listener that takes calls
        only as text evaluates it (CoreJSListener::writeCall): the function,
        the path as a string literal and the value with six significant
        digits. The engine itself hands the arguments over as they are. */
    static juce::String progressLine (const juce::String& function, const juce::String& path, float value);

    /** The "error" a call stopped by stopRequested leaves in its options
        (it answers false): a stopped file is not a broken one. */
    static constexpr const char* stoppedError = "cancelled";

private:
    /** An input opened for reading, or why it could not be. */
    struct Input
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String error, warning;
        juce::int64 length = 0;     // frames to read: what the file really holds; -1: to the decoder's end
        bool unreadable = false;    // the file exists, but nothing reads it
    };

    Input openInput (const juce::String& path);
    std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file, const AudioFileCheck& check, juce::String& why);
    void noteEarlyEnd (Input& input, juce::AudioFormatReader& reader, const juce::String& path);
    juce::var stopped (const juce::var& options);
    juce::var analyseFile (const juce::String& path, const juce::var& options);
    juce::var processFile (const juce::String& inputPath, const juce::String& outputPath, juce::var options);
    bool shouldStop() const;
    void reportProgress (const juce::String& function, const juce::String& path, float value);
    static juce::String refusedAnalysisOption (const juce::var& options);
    void applyAnalysisOptions (const juce::var& options);
    void applyChannelOptions (const juce::var& options);
    juce::var buildResult (int fileChannels);
    juce::var refuseNestedCall (const juce::String& name, const juce::var& options);

    juce::AudioFormatManager formats;

    // The call now running, if any. A progress function runs inside it, and
    // the meter holds that call's channels and state: a call from there
    // would measure into buffers sized for another file.
    const juce::Identifier* runningCall = nullptr;

    JUCE_DECLARE_NON_COPYABLE (LevelEngine)
};
