#pragma once

#include "script/NativeArguments.h"

#include <vector>

class CoreJS_Api;

/** What a native returns when the call carries fewer recipe arguments than it
    needs, or when a guarded native is refused. */
enum class NativeFallback
{
    voidValue,      // no value
    falseValue,
    emptyText,
    zero,           // the integer 0
    minusOne,
    notEnoughArgs   // the text "not enough args"
};

/** Which permission prompt guards a native. */
enum class PermissionGuard
{
    none,
    system,         // asked once per run, then like debug
    tool,           // like system, but an okay covers only the tool its question names
    debug           // asked when the recipe is not trusted or the monitor is on
};

using NativeFunction = juce::var (*) (CoreJS_Api&, const NativeArguments&);
using PermissionQuestion = juce::String (*) (const NativeArguments&);

/** One row of the name table: the name a script calls, how many recipe
    arguments the native needs, what it returns with fewer, the native itself,
    and for guarded natives the prompt that must allow the call. */
struct NativeEntry
{
    const char* name;
    int needs;
    NativeFallback tooFew;
    NativeFunction function;

    PermissionGuard guard = PermissionGuard::none;
    const char* promptSubject = nullptr;        // nullptr: the recipe's title
    PermissionQuestion question = nullptr;
    NativeFallback refused = NativeFallback::voidValue;
};

/** The one table of every name the dispatcher answers besides the level
    engine's two. Read-only after static initialisation; any thread. */
namespace NativeTable
{
    const std::vector<NativeEntry>& entries();

    /** The entry whose name equals the text ignoring case, or nullptr. */
    const NativeEntry* find (const juce::String& name);

    juce::var valueOf (NativeFallback fallback);
}
