/*
 * Decides whether a guarded native may run, from a consent the user has just given, the state
 * remembered for the run, or a prompt shown on the spot. notePromptAnswered stores a consent or a
 * system refusal, takeConsent hands the consent out once, and allows weighs it against the call
 * before it turns to the state and to debugCheck. Forms are recognised by rebuilding them with
 * makePromptForm and comparing, so that one builder sets both what is shown and what is accepted.
 * The question builders at the end matter to this too, because a consent is matched by the exact
 * text of its question.
 */
#include "script/ScriptPermissions.h"

#include "script/NativeHelpers.h"

namespace
{
    // makePromptForm writes these titles and recognisePrompt looks for them, so both sides follow
    // a change here, but a script header that still builds the old text would no longer be
    // recognised.
    const juce::String systemTitleLine ("System Permission check");
    const juce::String debugTitleLine ("Debug Permission check");

    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // The returned var holds the reference that keeps this object alive. Properties stay in
        // the order given, which sameObject depends on.
        auto* object = new juce::DynamicObject();

        for (auto& [name, value] : properties)
            object->setProperty (name, value);

        return juce::var (object);
    }

    // The interpreter holds the literal true as the number 1; so does the form.
    constexpr int scriptTrue = 1;

    // Scalars as the interpreter hands them over: numbers and booleans by
    // value (it holds true as 1), texts exactly.
    bool sameScalar (const juce::var& a, const juce::var& b)
    {
        // Without this test juce::var's conversions would let the text "1" pass for the number 1.
        if (a.isString() || b.isString())
            return a.isString() && b.isString() && a.toString() == b.toString();

        const auto numeric = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble() || v.isBool(); };
        // true, 1 and 1.0 all compare equal here. A void value is not numeric, so a missing
        // property fails even against 0.
        return numeric (a) && numeric (b) && (double) a == (double) b;
    }

    // Same keys in the same order with the same values; nested objects are
    // compared only down to the given depth, deeper ones never match.
    bool sameObject (const juce::var& a, const juce::var& b, int depth)
    {
        auto* x = a.getDynamicObject();
        auto* y = b.getDynamicObject();

        // The depth test also ends the recursion on a form that contains itself. Starting at 3,
        // the form is compared at 3, its elements at 2 and their bounds at 1; an object inside the
        // bounds arrives with 0 and is refused.
        if (x == nullptr || y == nullptr || depth <= 0)
            return false;

        const auto& p = x->getProperties();
        const auto& q = y->getProperties();

        // Equal sizes plus equal names at each index mean that one extra, missing or moved key is
        // enough to fail.
        if (p.size() != q.size())
            return false;

        for (int i = 0; i < p.size(); ++i)
        {
            if (p.getName (i) != q.getName (i))
                return false;

            const auto& u = p.getValueAt (i);
            const auto& v = q.getValueAt (i);

            // When only one side is an object, sameObject finds none on the other side and answers
            // false.
            if (u.isObject() || v.isObject())
            {
                if (! sameObject (u, v, depth - 1))
                    return false;
            }
            else if (! sameScalar (u, v))
            {
                return false;
            }
        }

        return true;
    }
}

// A preset of 0 or less becomes -1, so a run never starts out refused; 0 comes only from a user's
// answer. systemPreset is kept apart because an okay can also set the state to 1.
ScriptPermissions::ScriptPermissions (int preset, bool debugDialogsOn, bool trustedFlavourOn)
    : systemState (preset > 0 ? preset : -1),
      systemPreset (preset > 0),
      debugDialogs (debugDialogsOn),
      trustedFlavour (trustedFlavourOn)
{
}

juce::var ScriptPermissions::makePromptForm (const juce::String& titleLine, const juce::String& subject,
                                             const juce::String& question)
{
    // The order of keys is part of the form: swapping two of them here makes recognisePrompt
    // reject forms built in the old order.
    return makeObject ({
        { "header", makeObject ({ { "type", "text" }, { "label", titleLine + "\n" + subject }, { "just", "l" },
                                  { "bounds", makeObject ({ { "x", 5 }, { "h", 50 }, { "w", 450 } }) } }) },
        { "header2", makeObject ({ { "type", "textedit" }, { "readonly", scriptTrue }, { "multiline", scriptTrue },
                                   { "wordwrap", scriptTrue }, { "showcontrols", scriptTrue }, { "text", question },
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

    // The exchange leaves an empty Consent behind, so one okay cannot serve two calls.
    return std::exchange (pending, Consent());
}

juce::var ScriptPermissions::makePromptForm (const Prompt& prompt)
{
    return makePromptForm (prompt.system ? systemTitleLine : debugTitleLine, prompt.subject, prompt.question);
}

std::optional<ScriptPermissions::Prompt> ScriptPermissions::recognisePrompt (const juce::var& form)
{
    if (form.getDynamicObject() == nullptr)
        return std::nullopt;

    // An absent element gives a void value, which the string test below turns away.
    const auto header = form["header"]["label"];
    const auto question = form["header2"]["text"];

    if (! header.isString() || ! question.isString())
        return std::nullopt;

    const auto titleLine = header.toString();
    Prompt prompt;

    // The line break is part of the match: a title with no line after it is no prompt, while a
    // title followed by an empty line has an empty subject.
    if (titleLine.startsWith (systemTitleLine + "\n"))
        prompt.system = true;
    else if (! titleLine.startsWith (debugTitleLine + "\n"))
        return std::nullopt;

    // Only the first break separates, so a label of title, "A" and "B" on three lines gives the
    // subject "A\nB", and the rebuilt label is the same again.
    prompt.subject = titleLine.fromFirstOccurrenceOf ("\n", false, false);
    prompt.question = question.toString();

    // Elements, their keys, and the bounds inside them: three levels.
    if (! sameObject (form, makePromptForm (prompt), 3))
        return std::nullopt;

    return prompt;
}

// A void, cancelled or incomplete result reads as not okay. A caller that must tell no answer from
// a refusal has to test for the object itself.
bool ScriptPermissions::pressedOkay (const juce::var& result)
{
    // Only the okay button closes the prompt with 1: its cancel button gives
    // 0, and a close by the program gives no return value at all.
    return result.getDynamicObject() != nullptr && sameScalar (result["returns"], 1)
           && sameScalar (result["okay_button"], 1) && sameScalar (result["cancel_button"], 0);
}

// An okay to a system prompt does not change systemState yet; allows does that once the matching
// call arrives. A refused debug prompt leaves no trace.
void ScriptPermissions::notePromptAnswered (const Prompt& prompt, const juce::var& result)
{
    if (pressedOkay (result))
    {
        pending = { true, prompt.system, prompt.subject, prompt.question };
    }
    else if (prompt.system && result.getDynamicObject() != nullptr)
    {
        // Refused like the header's own state: later system calls of the run
        // are refused without asking again. No answer refuses nothing more.
        systemState = 0;
    }
}

bool ScriptPermissions::systemNotAsked() const
{
    return systemState == juce::var (-1);
}

juce::String ScriptPermissions::stateText() const
{
    // For the log only: "-1 0" means the system question is still open and debug dialogs are off.
    return systemState.toString() + " " + (debugDialogs ? "1" : "0");
}

bool ScriptPermissions::allows (PermissionGuard guard, const juce::String& subject, const juce::String& question,
                                const Consent& consent, const ShowPrompt& showPrompt, const Log& log)
{
    if (guard == PermissionGuard::none)
        return true;

    const bool systemGuard = guard == PermissionGuard::system || guard == PermissionGuard::tool;

    // The user has just agreed to exactly this question. Before the system
    // question has been asked, only its own prompt answers it.
    if (consent.given && consent.question == question && consent.subject == subject
        && (! systemGuard || ! systemNotAsked() || consent.fromSystemPrompt))
    {
        // This happens whatever the guard is, but an okay to a debug prompt leaves the state at
        // -1.
        if (consent.fromSystemPrompt && systemNotAsked())
            systemState = 1;

        // The whole question is the key, so each tool has its own entry; the same tool may be
        // agreed to repeatedly.
        if (guard == PermissionGuard::tool)
            toolsAgreedTo.addIfNotAlreadyThere (question);

        // Returning here skips debugCheck, so the prompt already answered is not followed by a
        // second one.
        return true;
    }

    if (systemGuard)
    {
        // A tool the user has not been asked about yet gets its own system
        // prompt, even after another tool's okay: the question names one
        // tool. A built-in publisher's preset names none and covers all.
        const bool askForThisTool = guard == PermissionGuard::tool && ! systemPreset
                                    && (bool) systemState && ! toolsAgreedTo.contains (question);

        if (systemNotAsked() || askForThisTool)
        {
            log ("System Permission Check " + stateText());
            const auto result = showPrompt (makePromptForm (systemTitleLine, subject, question));

            // This must come before pressedOkay, which would read a missing answer as a refusal
            // and could set the state to 0.
            if (result.getDynamicObject() == nullptr)
                return false;

            const bool okay = pressedOkay (result);

            if (okay && guard == PermissionGuard::tool)
                toolsAgreedTo.add (question);

            // Another tool refused leaves the tools agreed to as they were.
            if (! askForThisTool)
                systemState = okay ? 1 : 0;

            // An okay given here is final for the call: debugCheck is not asked on top of it.
            return okay;
        }

        // After a refusal, system and tool calls fail here without a prompt, unless a fresh
        // consent matched above.
        if (! (bool) systemState)
            return false;
    }

    return debugCheck (subject, question, showPrompt, log);
}

// The answer is not stored, so the next call without a matching consent asks again. No answer
// counts as a refusal.
bool ScriptPermissions::debugCheck (const juce::String& subject, const juce::String& question,
                                    const ShowPrompt& showPrompt, const Log& log)
{
    if (trustedFlavour && ! debugDialogs)
        return true;

    log ("Debug Permission check " + stateText());
    return pressedOkay (showPrompt (makePromptForm (debugTitleLine, subject, question)));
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
            // The argument C:\temp appears in the question as C:\\temp.
            return argText (args, n).replace ("\\", "\\\\");
        }
    }

    // The argument goes in unescaped, so for a path with backslashes this question differs from
    // shellExecute's and a consent to one does not fit the other.
    juce::String cmd (const NativeArguments& a)             { return "Do you want to run : " + argText (a, 0) + " ?"; }
    juce::String shellExecute (const NativeArguments& a)    { return "Do you want to run : " + esc (a, 0) + " ?"; }
    juce::String setAllowedApps (const NativeArguments& a)  { return "Allow app install " + argText (a, 0) + "?"; }
    juce::String removeAllowedApps (const NativeArguments& a) { return "Allow app removal " + argText (a, 0) + "?"; }

    juce::String downloadFile (const NativeArguments& a)
    {
        // The arguments are shown in reverse: the second is the source, put in as it is, and the
        // first is the target path, with its backslashes doubled.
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
        // The folder text keeps its single backslashes here, unlike the paths in the file
        // questions above.
        return "Update folder whitelist?\nAllow '" + argText (a, 0) + "' to\n\n" + argText (a, 1);
    }

    juce::String removeAllowedFolders (const NativeArguments& a) { return "Remove folder whitelist?\n'" + argText (a, 0) + "'"; }
    // Keep the wording letter for letter: a consent to the old text would no longer match, and the
    // user could be asked twice.
    juce::String launchInBrowser (const NativeArguments& a) { return "Do you want open browser to:\n" + argText (a, 0) + " ?"; }
}
