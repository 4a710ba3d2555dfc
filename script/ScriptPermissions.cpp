#include "script/ScriptPermissions.h"

#include "script/NativeHelpers.h"

namespace
{
    const juce::String systemTitleLine ("System Permission check");
    const juce::String debugTitleLine ("Debug Permission check");

    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* object = new juce::DynamicObject();

        for (auto& [name, value] : properties)
            object->setProperty (name, value);

        return juce::var (object);
    }

    // The interpreter holds the literal true as the number 1; so does the form.
    constexpr int scriptTrue = 1;

    // The same comparison as the header's `result.okay_button == 1`.
    bool isOkay (const juce::var& result)
    {
        return result.getDynamicObject() != nullptr && result["okay_button"] == juce::var (1);
    }
}

ScriptPermissions::ScriptPermissions (int preset, bool debugDialogsOn, bool trustedFlavourOn)
    : systemState (preset > 0 ? preset : -1),
      debugDialogs (debugDialogsOn),
      trustedFlavour (trustedFlavourOn)
{
}

juce::var ScriptPermissions::makePromptForm (const juce::String& titleLine, const juce::String& subject,
                                             const juce::String& question)
{
    return makeObject ({
        { "header", makeObject ({ { "type", "text" }, { "label", titleLine + "\n" + subject }, { "just", "l" },
                                  { "bounds", makeObject ({ { "x", 5 }, { "h", 50 }, { "w", 450 } }) } }) },
        { "header2", makeObject ({ { "type", "text" }, { "label", question }, { "just", "l" },
                                   { "bounds", makeObject ({ { "x", 5 }, { "h", 85 }, { "w", 450 } }) } }) },
        { "okay_button", makeObject ({ { "type", "button" }, { "is_okay", scriptTrue }, { "label", "okay" }, { "grabfocus", scriptTrue },
                                       { "bounds", makeObject ({ { "x", 5 }, { "w", 220 } }) }, { "returns", 1 } }) },
        { "cancel_button", makeObject ({ { "type", "button" }, { "is_cancel", scriptTrue }, { "label", "cancel" },
                                         { "bounds", makeObject ({ { "y", -1 }, { "x", 225 }, { "w", 220 } }) }, { "returns", 0 } }) },
    });
}

ScriptPermissions::Consent ScriptPermissions::takeConsent()
{
    if (! pending.given)
        return {};

    return std::exchange (pending, Consent());
}

void ScriptPermissions::noteDialogEnded (const juce::var& form, const juce::var& result)
{
    const auto titleLine = form["header"]["label"].toString();
    const bool system = titleLine.startsWith (systemTitleLine + "\n");

    if (! system && ! titleLine.startsWith (debugTitleLine + "\n"))
        return;

    if (isOkay (result))
    {
        pending = { true, system, form["header2"]["label"].toString() };
    }
    else if (system)
    {
        // Refused like the header's own state: later system calls of the run
        // are refused without asking again.
        systemState = result.getDynamicObject() != nullptr ? result["okay_button"] : juce::var (0);
    }
}

bool ScriptPermissions::systemNotAsked() const
{
    return systemState == juce::var (-1);
}

juce::String ScriptPermissions::stateText() const
{
    return systemState.toString() + " " + (debugDialogs ? "1" : "0");
}

bool ScriptPermissions::allows (PermissionGuard guard, const juce::String& subject, const juce::String& question,
                                const Consent& consent, const ShowPrompt& showPrompt, const Log& log)
{
    if (guard == PermissionGuard::none)
        return true;

    // The user has just agreed to exactly this question.
    if (consent.given && consent.question == question)
    {
        if (consent.fromSystemPrompt && systemNotAsked())
            systemState = 1;

        return true;
    }

    if (guard == PermissionGuard::system)
    {
        if (systemNotAsked())
        {
            log ("System Permission Check " + stateText());
            const auto result = showPrompt (makePromptForm (systemTitleLine, subject, question));
            systemState = result.getDynamicObject() != nullptr ? result["okay_button"] : juce::var (0);
            return (bool) systemState;
        }

        if (! (bool) systemState)
            return false;
    }

    return debugCheck (subject, question, showPrompt, log);
}

bool ScriptPermissions::debugCheck (const juce::String& subject, const juce::String& question,
                                    const ShowPrompt& showPrompt, const Log& log)
{
    if (trustedFlavour && ! debugDialogs)
        return true;

    log ("Debug Permission check " + stateText());
    return isOkay (showPrompt (makePromptForm (debugTitleLine, subject, question)));
}

//==============================================================================
namespace PermissionQuestions
{
    namespace
    {
        using native::argText;

        // The header's esc(): every backslash doubled.
        juce::String esc (const NativeArguments& args, int n)
        {
            return argText (args, n).replace ("\\", "\\\\");
        }
    }

    juce::String cmd (const NativeArguments& a)             { return "Do you want to run : " + argText (a, 0) + " ?"; }
    juce::String shellExecute (const NativeArguments& a)    { return "Do you want to run : " + esc (a, 0) + " ?"; }
    juce::String setAllowedApps (const NativeArguments& a)  { return "Allow app install " + argText (a, 0) + "?"; }
    juce::String removeAllowedApps (const NativeArguments& a) { return "Allow app removal " + argText (a, 0) + "?"; }

    juce::String downloadFile (const NativeArguments& a)
    {
        return "Do you want to download\n" + argText (a, 1) + "\nsaved to\n" + esc (a, 0) + " ?";
    }

    juce::String unzipFile (const NativeArguments& a)
    {
        return "Do you want to unzip\n" + esc (a, 0) + "\nto " + esc (a, 1) + " ?";
    }

    juce::String deleteFile (const NativeArguments& a)      { return "Delete file?\n" + esc (a, 0); }
    juce::String copyFile (const NativeArguments& a)        { return "Copy file\n" + esc (a, 0) + "\nto\n" + esc (a, 1); }
    juce::String renameFile (const NativeArguments& a)      { return "Rename file?\n" + esc (a, 0) + "\nto\n" + esc (a, 1); }
    juce::String deleteFolder (const NativeArguments& a)    { return "Delete folder and all files in it?\n" + esc (a, 0); }
    juce::String makeFolder (const NativeArguments& a)      { return "Create folder?\n" + esc (a, 0); }

    juce::String setGlobalVar (const NativeArguments& a)
    {
        return "Update Global Variable?\nSet '" + argText (a, 0) + "' to " + argText (a, 1);
    }

    juce::String removeGlobalVar (const NativeArguments& a) { return "Remove Global Variable?\n'" + argText (a, 0) + "'"; }

    juce::String setAllowedFolders (const NativeArguments& a)
    {
        return "Update folder whitelist?\nAllow '" + argText (a, 0) + "' to\n\n" + argText (a, 1);
    }

    juce::String removeAllowedFolders (const NativeArguments& a) { return "Remove folder whitelist?\n'" + argText (a, 0) + "'"; }
    juce::String launchInBrowser (const NativeArguments& a) { return "Do you want open browser to:\n" + argText (a, 0) + " ?"; }
}
