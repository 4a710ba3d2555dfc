/*
 * Routes the two script calls to file analysis and processing, one call at a time. dispatch
 * matches the name, resolves the paths and marks the call as running while it works. Progress goes
 * out to the listeners during that time, and a script function run by them may come back into
 * dispatch, where it is refused. A refused or stopped call answers false and leaves its reason in
 * the options.
 */
#include "audio/LevelEngine.h"

#include "audio/LevelEngineSupport.h"
#include "audio/LoudnessMeter.h"
#include "audio/Mp3Format.h"


using namespace levelengine;

namespace
{
    const juce::Identifier analyseName ("levelFileAnalyse");
    const juce::Identifier processName ("levelFileProcess");

    /** The full path of the file a recipe's path names, or the empty text. */
    juce::String nativePathOf (const juce::var& argument)
    {
        return recipePathFile (argument.toString()).getFullPathName();
    }
}

LevelEngine::LevelEngine()
{
    LoudnessMeterHandle::create (&meter);
    formats.registerBasicFormats();
    // The manager takes ownership of the format; false keeps it from becoming the default one.
    formats.registerFormat (new Mp3Format(), false);
}

LevelEngine::~LevelEngine()
{
    progressListeners.clear();
}

bool LevelEngine::dispatch (const NativeArguments& args, juce::var& result)
{
    // The script's own arguments start at 3, after two leading ones and the name, so a path and
    // options need five in all, and two paths and options six.
    const auto name = getArgument (args, 2).toString();
    const bool analyse = name.equalsIgnoreCase (analyseName.toString());

    if (! analyse && ! name.equalsIgnoreCase (processName.toString()))
        return false;

    const auto& call = analyse ? analyseName : processName;

    if (runningCall != nullptr)
    {
        result = refuseNestedCall (call.toString(), getArgument (args, analyse ? 4 : 5));
        return true;
    }

    // Restored to null on every way out, or one finished call would have all later ones refused as
    // nested.
    const juce::ScopedValueSetter<const juce::Identifier*> running (runningCall, &call);

    // A known name with too few arguments still counts as handled, with false as its result.
    if (analyse)
        result = args.numArguments >= 5 ? analyseFile (nativePathOf (getArgument (args, 3)), getArgument (args, 4))
                                        : juce::var (false);
    else
        result = args.numArguments >= 6 ? processFile (nativePathOf (getArgument (args, 3)),
                                                       nativePathOf (getArgument (args, 4)),
                                                       getArgument (args, 5))
                                        : juce::var (false);

    return true;
}

juce::var LevelEngine::refuseNestedCall (const juce::String& name, const juce::var& options)
{
    const auto reason = "refused while " + runningCall->toString() + " runs (called from its progress function)";
    setError (options, reason);

    if (logLine != nullptr)
        logLine (name + ": " + reason);

    return false;
}

juce::String LevelEngine::progressLine (const juce::String& function, const juce::String& path, float value)
{
    return CoreJSListener::writeCall (function, { path, (double) value });
}

bool LevelEngine::shouldStop() const
{
    return stopRequested != nullptr && stopRequested();
}

void LevelEngine::reportProgress (const juce::String& function, const juce::String& path, float value)
{
    // After every block of 1,024 frames: the arguments go as they are, not
    // as a line of script that the interpreter would parse every time.
    const juce::Array<juce::var> arguments { path, (double) value };

    progressListeners.call ([&] (CoreJSListener& listener)
    {
        // The function's answer is dropped: a run is stopped through stopRequested, not from here.
        juce::var ignored;
        listener.callFunction (function, arguments, ignored);
    });
}

juce::var LevelEngine::stopped (const juce::var& options)
{
    setError (options, stoppedError);
    return false;
}
