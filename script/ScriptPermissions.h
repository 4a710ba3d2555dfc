#pragma once

#include "script/NativeTable.h"

#include <functional>

/** The permission state of one run, kept natively so that no script can skip a
    prompt: not by calling api.call directly, not by replacing the header's
    permission functions, not by setting its own "flavour".

    The script header still asks its prompts before its guarded wrappers call
    their natives. The "dialog" native reports every dialog that ended here;
    when it was one of those prompts and the user agreed, that consent lets the
    very next native call through when it is the guarded call asking that same
    question. Any other guarded call decides from the state below and asks the
    same prompt itself when the header's rules would ask.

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

    /** The prompt form exactly as the script header builds it. */
    static juce::var makePromptForm (const juce::String& titleLine, const juce::String& subject,
                                     const juce::String& question);

    struct Consent
    {
        bool given = false;
        bool fromSystemPrompt = false;
        juce::String question;
    };

    /** Every native call takes the pending consent first, so a consent never
        outlives the call that follows its prompt. */
    Consent takeConsent();

    /** Called by the "dialog" native with the form it showed and the result. */
    void noteDialogEnded (const juce::var& form, const juce::var& result);

    /** Whether a guarded native may run; may show a prompt. */
    bool allows (PermissionGuard guard, const juce::String& subject, const juce::String& question,
                 const Consent& consent, const ShowPrompt& showPrompt, const Log& log);

private:
    bool systemNotAsked() const;
    bool debugCheck (const juce::String& subject, const juce::String& question,
                     const ShowPrompt& showPrompt, const Log& log);
    juce::String stateText() const;

    juce::var systemState;          // -1: not asked yet; else the prompt's "okay_button"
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
