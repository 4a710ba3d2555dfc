#include "script/CoreJS.h"

#include "recipes/RecipeFile.h"
#include "script/CommandHashes.h"
#include "script/JavascriptLiteral.h"
#include "script/NativeHelpers.h"
#include "script/NestingLimits.h"
#include "script/natives/JsonNatives.h"
#include "script/natives/NetworkNatives.h"
#include "ui/DialogComponentListener.h"

#include <BinaryData.h>
#include <IconGlyphs.h>
#include <KorvantixJuceFixes.h>

#include <juce_events/juce_events.h>

#include <cxxabi.h>
#include <random>

/** The script object "api" with its one method "call". The interpreter holds
    the only reference. */
class CoreJS::CoreJS_Interface : public juce::DynamicObject
{
public:
    explicit CoreJS_Interface (CoreJS& job)
    {
        setMethod ("call", [&job] (const NativeArguments& args) { return job.apiCall (args); });
    }
};

/** Stands in for the interpreter's own "JSON" object, whose stringify would
    recurse through a value that holds itself until the thread's stack ends:
    the checked writer of the natives writes it instead, in the same form. */
class CoreJS::ScriptJson : public juce::DynamicObject
{
public:
    explicit ScriptJson (CoreJS_Api& api)
    {
        setMethod ("stringify", [&api] (const NativeArguments& args)
        {
            return JsonNatives::writeValue (api, "JSON.stringify", getArgument (args, 0), false, 15, juce::var::undefined());
        });
    }
};

namespace
{
    const juce::String scriptJobName ("CoreJS");

    // The run itself has no time limit: a recipe may measure for hours.
    const auto unlimitedTime = juce::RelativeTime::seconds (2147483647.0);

    // The script mostly passes back the very text it was given, which the
    // first comparison finds without reading it.
    bool isHandle (const juce::var& value, const juce::String& handle)
    {
        const auto text = value.toString();
        return text.getCharPointer().getAddress() == handle.getCharPointer().getAddress() || text == handle;
    }

    // A handle is a per-run random number, never an address: the bridge only
    // compares the text it gets back with the one it handed out.
    juce::String makeHandle()
    {
        std::random_device device;
        juce::uint64 value = 0;

        while (value == 0)
            value = ((juce::uint64) device() << 32) ^ (juce::uint64) device();

        juce::String text;

        for (; value != 0; value >>= 4)
            text = juce::String::charToString ("0123456789abcdef"[value & 15]) + text;

        return text;
    }

    // The environment texts become script code: only a value that parses as
    // JSON goes in, written back by the JSON writer, so no text can add code.
    juce::String toScriptValue (const juce::String& jsonText)
    {
        auto value = parseJsonWithinLimits (jsonText, NestingLimits::json);

        if (value.isVoid())
            return "{}";

        return toJavascriptValueLiteral (value);
    }

    juce::String makeIconNamesLine()
    {
        juce::StringArray quoted;

        for (int i = 0; i < IconGlyphData::numNames; ++i)
            quoted.add (toJavascriptStringLiteral (IconGlyphData::names[i]));

        return "var icon_names=[" + quoted.joinIntoString (",") + "];";
    }

    bool readTrustedFlavour (const juce::String& gvarText)
    {
        return (bool) parseJsonWithinLimits (gvarText, NestingLimits::json)["flavour"];
    }

    // The interpreter's parser recurses once per bracket on the stack of the
    // thread that runs it: text nested deeper than it can take never gets there.
    juce::String checkNesting (const juce::String& code)
    {
        if (isWithinNestingLimits (code, NestingLimits::script))
            return {};

        return "Execution error: brackets nested deeper than " + juce::String (NestingLimits::script.maximumDepth) + " levels";
    }

    juce::String describeException (const std::exception& e)
    {
        return juce::String (e.what()).isNotEmpty() ? juce::String (e.what()) : juce::String ("Unknown exception");
    }
}

//==============================================================================
CoreJS::CoreJS (const juce::String& script, const juce::String& folders, const juce::String& apps,
                const juce::String& gvar, int preset, bool debugDialogsOn, const juce::String& entry)
    : ScriptJob (scriptJobName),
      apiState (*this, preset, debugDialogsOn, readTrustedFlavour (gvar), readRecipeHeader (script)["title"].toString()),
      scriptText (script),
      foldersText (folders),
      appsText (apps),
      gvarText (gvar),
      entryFunction (entry),
      permissionPreset (preset),
      debugDialogs (debugDialogsOn)
{
    apiState.setRunFolders (parseJsonWithinLimits (folders, NestingLimits::json));

    engine = std::make_unique<juce::JavascriptEngine>();
    engine->registerNativeObject ("api", new CoreJS_Interface (*this));
    engine->registerNativeObject ("JSON", new ScriptJson (apiState));

    apiState.jobListeners.add (this);
    levelEngine.progressListeners.add (this);

    // Cancel, abort and shutdown must end a long measurement between blocks.
    levelEngine.stopRequested = [this] { return apiState.shouldStop(); };
    levelEngine.outputGuard = [this] { return std::optional<FileBoundary::Guard> (apiState.guardFor ("levelFileProcess")); };
    levelEngine.logLine = [this] (const juce::String& line) { apiState.logLine (line); };
    addListener (this);
}

CoreJS::~CoreJS()
{
    aborted = true;
    engine->stop();

    // Deleting a job that still runs is the caller's fault; give the script a
    // moment to unwind out of the interpreter all the same.
    if (isRunning())
        juce::Time::waitForMillisecondCounter (juce::Time::getMillisecondCounter() + 100);

    levelEngine.progressListeners.remove (this);
    removeListener (this);
    engine.reset();
}

bool CoreJS::removeAppListener (AppListener* listener, int timeoutMs)
{
    // Either array may take the whole bound.
    const bool fromJob = appListeners.removeWithin (listener, timeoutMs);
    const bool fromNatives = apiState.appListeners.removeWithin (listener, timeoutMs);
    return fromJob && fromNatives;
}

void CoreJS::logLine (const juce::String& text)
{
    appListeners.call ([&] (AppListener& l) { l.addLogLine (text); });
}

//==============================================================================
juce::ThreadPoolJob::JobStatus CoreJS::runJob()
{
    markStarted();

    // Here on the worker rather than in the constructor, which runs on the
    // message thread: an unreachable server must not hold the window, and
    // the run's stop ends the probe.
    apiState.online = NetworkNatives::checkOnline (apiState);
    prepareScript();
    logLine ("recipe initialzed");

    if (entryFunction.isNotEmpty())
    {
        if (recipeFunctions.count (entryFunction) > 0)
            scriptText << entryFunction << "();";
        else
            logLine (entryFunction + " does not exist");
    }

    logLine ("running recipe");

    if (const auto error = executeScript(); error.isNotEmpty())
        logLine (error);

    logLine ("recipe finished");
    return jobHasFinished;
}

void CoreJS::prepareScript()
{
    appListeners.call ([] (AppListener& l) { l.setProgress (0.0); });
    CommandHashes::load (apiState);
    recipeFunctions = scanRecipeFunctions (scriptText);

    auto header = juce::String::fromUTF8 (BinaryData::ScriptHeader_js, BinaryData::ScriptHeader_jsSize);

    entryHandle = makeHandle();
    do { jobHandle = makeHandle(); } while (jobHandle == entryHandle);

    header = header.replace ("apiptr='0x0';", "apiptr='" + jobHandle + "';")
                   .replace ("callptr='0x0';", "callptr='" + entryHandle + "';");

    if (permissionPreset > 0)
        header << "_permission_changes_ = " << permissionPreset << ";\r\n";

    header << "_debug_dialogs_ = " << (debugDialogs ? "1" : "0") << ";\r\n";

    // Fresh names every run, so that no recipe can name the permission state.
    juce::Random random;
    random.setSeedRandomly();
    random.setSeedRandomly();
    const auto permissionSuffix = juce::String ((juce::uint32) random.nextInt());
    const auto debugSuffix = juce::String ((juce::uint32) random.nextInt());

    header = header.replace ("_permission_changes_", "_permission_changes_" + permissionSuffix)
                   .replace ("_debug_dialogs_", "_debug_dialogs_" + debugSuffix);

    scriptText = scriptText.isEmpty() ? header : scriptText + header;

    foldersText = "var folders=" + toScriptValue (foldersText) + ";";
    appsText = "var apps=" + toScriptValue (appsText) + ";";
    gvarText = "var gvar=" + toScriptValue (gvarText) + ";";

    scriptText << foldersText << appsText << gvarText << makeIconNamesLine() << "\r\n";
}

std::map<juce::String, int> CoreJS::scanRecipeFunctions (const juce::String& text)
{
    std::map<juce::String, int> functions;
    juce::StringArray lines;
    lines.addTokens (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'), "\n", {});

    for (auto& line : lines)
    {
        const auto keyword = line.indexOf ("function ");
        const auto firstParen = line.indexOfChar ('(');

        if (keyword < 0 || firstParen < 0)
            continue;

        const auto close = line.indexOfChar (firstParen + 1, ')');
        const auto parameters = (close < 0 ? line.substring (firstParen + 1)
                                           : line.substring (firstParen + 1, close)).trim();
        const auto count = parameters.isEmpty() ? 0 : parameters.retainCharacters (",").length() + 1;

        const auto nameStart = keyword + 9;
        const auto nameEnd = line.indexOfChar (nameStart, '(');
        const auto name = (nameEnd < 0 ? line.substring (nameStart) : line.substring (nameStart, nameEnd)).trim();

        functions[name] = count;
    }

    return functions;
}

juce::String CoreJS::executeScript()
{
    engine->maximumExecutionTime = unlimitedTime;
    juce::String error;

    if (! aborted)
        error = checkNesting (scriptText);

    if (! aborted && error.isEmpty())
    {
        try
        {
            error = engine->execute (scriptText).getErrorMessage();
        }
        catch (abi::__forced_unwind&)
        {
            throw;
        }
        catch (const std::exception& e)
        {
            error = describeException (e);
        }
        catch (...)
        {
            error = "Unknown exception";
        }
    }

    // An abort from a callback that ran while no native call was waiting.
    showDeferredAlert();

    appListeners.call ([] (AppListener& l) { l.recipeFinished(); });
    appListeners.call ([] (AppListener& l) { l.setProgress (0.0); });
    return error;
}

//==============================================================================
void CoreJS::evaluate (const juce::String& code, juce::var& result)
{
    juce::String error;
    result = evaluateCall (code, error);
}

void CoreJS::callFunction (const juce::String& name, const juce::Array<juce::var>& arguments, juce::var& result)
{
    juce::String error;

    result = callRecipeFunction (name, [&] (juce::Result& outcome)
    {
        return engine->callFunction (juce::Identifier (name),
                                     juce::var::NativeFunctionArgs ({}, arguments.begin(), arguments.size()), &outcome);
    },
    [&] { return writeCall (name, arguments); }, error);
}

juce::var CoreJS::evaluateCall (const juce::String& code, juce::String& error)
{
    const auto name = code.upToFirstOccurrenceOf ("(", false, false).trim();

    return callRecipeFunction (name, [&] (juce::Result& outcome)
    {
        if (const auto nestingError = checkNesting (code); nestingError.isNotEmpty())
        {
            outcome = juce::Result::fail (nestingError);
            return juce::var();
        }

        return engine->evaluate (code, &outcome);
    },
    [&] { return code; }, error);
}

juce::var CoreJS::callRecipeFunction (const juce::String& name, const std::function<juce::var (juce::Result&)>& run,
                                      const std::function<juce::String()>& describe, juce::String& error)
{
    if (scriptText.isEmpty() || aborted)
        return {};

    juce::var result;

    if (recipeFunctions.count (name) > 0)
    {
        auto outcome = juce::Result::ok();

        // On the message thread (a dialog callback, while the worker waits
        // inside "dialog") the script holds the window and every other event:
        // it gets a bounded time, shared with any evaluation nested in it,
        // which its natives see as a stop.
        const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        const auto outerDeadline = apiState.callbackDeadline.load();
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto deadline = ! onMessageThread ? 0.0
                            : outerDeadline > 0.0 ? outerDeadline
                            : now + callbackTimeLimit.inMilliseconds();

        if (onMessageThread)
        {
            engine->maximumExecutionTime = juce::RelativeTime::milliseconds ((juce::int64) juce::jmax (0.0, deadline - now));
            apiState.callbackDeadline.store (deadline);
        }

        try
        {
            result = run (outcome);
        }
        catch (abi::__forced_unwind&)
        {
            throw;
        }
        catch (const std::exception& e)
        {
            outcome = juce::Result::fail (describeException (e));
        }

        if (onMessageThread)
        {
            apiState.callbackDeadline.store (outerDeadline);
            engine->maximumExecutionTime = unlimitedTime;
        }

        error = outcome.getErrorMessage();

        if (onMessageThread && outerDeadline <= 0.0 && ! aborted
             && juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            if (error.isNotEmpty())
                logLine (error + " :\n" + describe());

            error = {};
            abort ("the dialog callback " + name + " ran longer than "
                   + callbackTimeLimit.getDescription());
        }

        // An evaluation re-arms the interpreter's clock; an abort must stay.
        if (aborted)
            engine->stop();
    }
    else if (name.isNotEmpty())
    {
        // Once per name and run: the level engine asks for its progress
        // callback every 1,024 frames, and a recipe without one would fill
        // the log with the same line.
        bool first = false;

        {
            const juce::ScopedLock guard (missingFunctionsLock);
            first = missingFunctionsReported.insert (name).second;
        }

        if (first)
            logLine (name + " does not exist");
    }

    if (error.isNotEmpty())
        logLine (error + " :\n" + describe());

    return result;
}

void CoreJS::abort (const juce::String& reason)
{
    logLine ("aborting: " + reason);

    if (reason.isNotEmpty() && ! shouldExit())
    {
        const auto waiting = nativeCallThread.load();

        if (waiting == nullptr || waiting == juce::Thread::getCurrentThreadId())
        {
            showAlert (reason);
        }
        else
        {
            // A dialog callback on the message thread: an alert there cannot
            // wait for its answer, the view only ends the open dialog. The
            // worker shows it once the dialog has returned.
            {
                const juce::ScopedLock lock (deferredAlertLock);
                deferredAlert = reason;
            }

            juce::var ignored;
            appListeners.call ([&] (AppListener& l)
            {
                l.showDialog ("korvantix.app", reason, "w", {}, DialogComponentListener::abortAlertCallbackName, &ignored);
            });
        }
    }

    aborted = true;
    engine->stop();
}

void CoreJS::showAlert (const juce::String& reason)
{
    juce::var result;
    appListeners.call ([&] (AppListener& l) { l.showDialog ("korvantix.app", reason, "w", {}, {}, &result); });
}

void CoreJS::showDeferredAlert()
{
    juce::String reason;

    {
        const juce::ScopedLock lock (deferredAlertLock);
        std::swap (reason, deferredAlert);
    }

    if (reason.isNotEmpty() && ! shouldExit())
        showAlert (reason);
}

//==============================================================================
juce::var CoreJS::apiCall (const NativeArguments& args)
{
    if (args.numArguments < 2 || args.arguments[0].isUndefined())
        return true;

    if (entryHandle.isEmpty() || ! isHandle (args.arguments[0], entryHandle))
        return true;

    if (! isHandle (args.arguments[1], jobHandle))
        return {};

    return dispatchNativeCall (args);
}

juce::var CoreJS::dispatchNativeCall (const NativeArguments& args)
{
    juce::var result;

    if (args.numArguments <= 2 || aborted)
        return result;

    // Marks the thread of the outermost call: a callback's own native calls,
    // made on the message thread while the worker waits, leave the mark.
    juce::Thread::ThreadID noThread = nullptr;
    const bool outermost = nativeCallThread.compare_exchange_strong (noThread, juce::Thread::getCurrentThreadId());

    // A native's C++ exception must not reach the interpreter, which only
    // catches its own errors; the length limits' refusal goes on up, to
    // become the run's error where the interpreter called the native.
    try
    {
        const CoreJS_Api::NativeCall call (apiState);

        if (! levelEngine.dispatch (args, result))
            apiState.dispatch (args, result);
    }
    catch (abi::__forced_unwind&)
    {
        throw;
    }
    catch (const korvantix::juce_fixes::PastLimit&)
    {
        if (outermost)
            nativeCallThread.store (nullptr);

        throw;
    }
    catch (const std::exception& e)
    {
        apiState.logLine (native::nameOf (args) + ": " + describeException (e));
        result = false;
    }
    catch (...)
    {
        apiState.logLine (native::nameOf (args) + ": Unknown exception");
        result = false;
    }

    if (outermost)
        nativeCallThread.store (nullptr);

    if (aborted)
    {
        if (outermost)
            showDeferredAlert();

        engine->stop();
    }

    return result;
}
