#pragma once

#include "script/NativeTable.h"

#include <functional>
#include <optional>

/** The permission state of one run, kept natively so that no script can skip a
    prompt: not by calling api.call directly, not by replacing the header's
    permission functions, not by setting its own "flavour".

    The script header still asks its prompts before its guarded wrappers call
    their natives. The "dialog" native hands over every form that is exactly a
    prompt form (compared before it is shown; the form shown is then the
    gate's own copy), and the answer to it. When the user pressed its okay
    button, that consent lets the very next native call through when it is
    the guarded call asking that same question of that same subject. No other
    dialog gives consent: not a hidden question, a relabelled button, nor a
    "return" element. Any other guarded call decides from the state below and
    asks the same prompt itself when the header's rules would ask. A prompt
    nobody answered (void result) refuses that one call only.

    A tool's question names one tool ("Do you want to run : ffmpeg ?"): the
    okay to it covers that tool for the rest of the run and no other, so a
    tool not agreed to yet asks its own system prompt, whatever the header
    decided. Only a built-in publisher's preset covers every tool.

    Threads: used by the natives only, on the thread that runs the script's
    code (the job's worker, or the message thread inside a dialog callback
    while the worker waits); the two never run at once, so nothing is locked.
*/
class ScriptPermissions
{
public:
    /** Shows a prompt form and returns the dialog's result object. */
    using ShowPrompt = std::function<juce::var (const juce::var& form)>;
    using Log = std::function<void (const juce::String&)>;

    /** preset above 0 starts the system permission as that value (a recipe of
        a built-in publisher); trustedFlavour is the starter's "flavour" of the
        run's globals, never the script's. */
    ScriptPermissions (int preset, bool debugDialogs, bool trustedFlavour);

    /** The prompt form exactly as the script header builds it: the question
        in a read-only wrapped field that shows control and bidirectional
        characters. */
    static juce::var makePromptForm (const juce::String& titleLine, const juce::String& subject,
                                     const juce::String& question);

    /** What a prompt form asks. */
    struct Prompt
    {
        bool system = false;
        juce::String subject, question;
    };

    /** The prompt a form is exactly (same elements, keys and values as
        makePromptForm makes), or nothing. Looks two levels deep at most, so a
        cyclic form is no danger. */
    static std::optional<Prompt> recognisePrompt (const juce::var& form);

    /** The gate's form of a prompt. */
    static juce::var makePromptForm (const Prompt&);

    /** Whether a dialog result says its okay button was pressed. */
    static bool pressedOkay (const juce::var& result);

    struct Consent
    {
        bool given = false;
        bool fromSystemPrompt = false;
        juce::String subject, question;
    };

    /** Every native call takes the pending consent first, so a consent never
        outlives the call that follows its prompt. */
    Consent takeConsent();

    /** Called by the "dialog" native with the prompt it showed and the result. */
    void notePromptAnswered (const Prompt& prompt, const juce::var& result);

    /** Whether a guarded native may run; may show a prompt. */
    bool allows (PermissionGuard guard, const juce::String& subject, const juce::String& question,
                 const Consent& consent, const ShowPrompt& showPrompt, const Log& log);

private:
    bool systemNotAsked() const;
    bool debugCheck (const juce::String& subject, const juce::String& question,
                     const ShowPrompt& showPrompt, const Log& log);
    juce::String stateText() const;

    juce::var systemState;          // -1: not asked yet; else the prompt's "okay_button"
    const bool systemPreset;        // the system permission came with a built-in publisher
    juce::StringArray toolsAgreedTo; // the questions of the tools the user has agreed to run
    const bool debugDialogs;
    const bool trustedFlavour;
    Consent pending;

    JUCE_DECLARE_NON_COPYABLE (ScriptPermissions)
};

/** The questions the header's guarded wrappers ask, built from the native's
    arguments the same way. */
namespace PermissionQuestions
{
    juce::String cmd (const NativeArguments&);
    juce::String shellExecute (const NativeArguments&);
    juce::String setAllowedApps (const NativeArguments&);
    juce::String removeAllowedApps (const NativeArguments&);
    juce::String downloadFile (const NativeArguments&);
    juce::String unzipFile (const NativeArguments&);
    juce::String deleteFile (const NativeArguments&);
    juce::String copyFile (const NativeArguments&);
    juce::String renameFile (const NativeArguments&);
    juce::String deleteFolder (const NativeArguments&);
    juce::String makeFolder (const NativeArguments&);
    juce::String setGlobalVar (const NativeArguments&);
    juce::String removeGlobalVar (const NativeArguments&);
    juce::String setAllowedFolders (const NativeArguments&);
    juce::String removeAllowedFolders (const NativeArguments&);
    juce::String launchInBrowser (const NativeArguments&);
}
