/*
 * Maps each native function name of the recipe API to the function that does the work, along with
 * the number of arguments it needs, the value that stands for failure and, for some entries, a
 * permission guard with its question. Everything rests on one constant table, filled at static
 * initialisation and not changed afterwards. Callers can walk it in its written order, or look up
 * a single entry by name through a hash index that is built from the table on the first lookup and
 * holds pointers into it. Failure values are stored as enumerators and turned into script values
 * only on request, so the table itself holds no juce::var for them.
 */
#include "script/NativeTable.h"

#include "script/ScriptPermissions.h"
#include "script/natives/ArrayNatives.h"
#include "script/natives/FileNatives.h"
#include "script/natives/ItemNatives.h"
#include "script/natives/JsonNatives.h"
#include "script/natives/OutputTimeNatives.h"
#include "script/natives/RegexNatives.h"
#include "script/natives/StoreNatives.h"
#include "script/natives/StringNatives.h"
#include "script/natives/ToolNatives.h"
#include "script/natives/NetworkNatives.h"

#include <unordered_map>

namespace NativeTable
{
    namespace
    {
        using F = NativeFallback;
        using G = PermissionGuard;
        namespace Q = PermissionQuestions;
        namespace O = OutputTimeNatives;
        namespace N = NetworkNatives;
        namespace R = RegexNatives;
        namespace J = JsonNatives;
        namespace I = ItemNatives;
        namespace S = StringNatives;
        namespace A = ArrayNatives;
        namespace T = StoreNatives;
        namespace Fi = FileNatives;
        namespace To = ToolNatives;

        // Names, argument needs and failure values are the recipe API's.
        // The names are distinct even ignoring case.
        const std::vector<NativeEntry> table
        {
            // Output, progress and time.
            { "echo",                           0, F::voidValue,  O::echo },
            { "setProgress",                    0, F::voidValue,  O::setProgress },
            { "quit",                           0, F::voidValue,  O::quit },
            { "abort",                          0, F::voidValue,  O::abort },
            { "sleepMs",                        0, F::voidValue,  O::sleepMs },
            { "getCurrentEpoch",                0, F::voidValue,  O::getCurrentEpoch },
            { "epochToISO8601",                 0, F::voidValue,  O::epochToISO8601 },
            { "ISO8601ToEpoch",                 0, F::voidValue,  O::ISO8601ToEpoch },
            { "epochToFormatted",               0, F::voidValue,  O::epochToFormatted },
            { "getTimeDescription",             1, F::falseValue, O::getTimeDescription },
            { "getApproximateTimeDescription",  1, F::falseValue, O::getApproximateTimeDescription },
            { "getTimeComponents",              1, F::falseValue, O::getTimeComponents },

            // Files and folders.
            { "findfile",           2, F::falseValue,    Fi::findfile },
            { "unzipfile",          3, F::notEnoughArgs, Fi::unzipfile,     G::debug, nullptr, Q::unzipFile, F::zero },
            { "getFileBytes",       1, F::zero,          Fi::getFileBytes },
            { "getPathInfo",        1, F::zero,          Fi::getPathInfo },
            { "readfile",           1, F::emptyText,     Fi::readfile },
            { "writefile",          2, F::falseValue,    Fi::writefile },
            { "appendfile",         2, F::falseValue,    Fi::appendfile },
            { "deletefile",         1, F::falseValue,    Fi::deletefile,    G::debug, nullptr, Q::deleteFile },
            { "readfilebase64",     1, F::emptyText,     Fi::readfilebase64 },
            { "writefilebase64",    2, F::falseValue,    Fi::writefilebase64 },
            { "bytesToDescription", 1, F::emptyText,     Fi::bytesToDescription },
            { "copyfile",           2, F::falseValue,    Fi::copyfile,      G::debug, nullptr, Q::copyFile },
            { "renamefile",         2, F::falseValue,    Fi::renamefile,    G::debug, nullptr, Q::renameFile },
            { "fileExists",         1, F::falseValue,    Fi::fileExists },
            { "fileWritable",       1, F::falseValue,    Fi::fileWritable },
            { "makeFolder",         1, F::falseValue,    Fi::makeFolder,    G::debug, nullptr, Q::makeFolder },
            { "deletefolder",       1, F::falseValue,    Fi::deletefolder,  G::debug, nullptr, Q::deleteFolder },
            { "getFileSHA256",      1, F::falseValue,    Fi::getFileSHA256 },

            // Regular expressions.
            { "replaceRegEx",           3, F::falseValue, R::replaceRegEx },
            { "searchRegEx",            3, F::falseValue, R::searchRegEx },
            { "getFirstMatchRegEx",     2, F::falseValue, R::getFirstMatchRegEx },
            { "matchesWildcardRegEx",   2, F::falseValue, R::matchesWildcardRegEx },

            // JSON and objects.
            { "stringToObject",     1, F::falseValue, J::stringToObject },
            { "objectToString",     1, F::falseValue, J::objectToString },
            { "removeProperty",     2, F::falseValue, J::removeProperty },
            { "mergeObject",        2, F::falseValue, J::mergeObject },
            { "GetObjectKeyIndex",  2, F::falseValue, J::getObjectKeyIndex },
            { "getObjectKey",       2, F::falseValue, J::getObjectKey },
            { "getObjectValue",     2, F::falseValue, J::getObjectValue },
            { "setObjectKey",       3, F::falseValue, J::setObjectKey },
            { "setObjectValue",     2, F::falseValue, J::setObjectValue },
            { "getObjectSize",      1, F::falseValue, J::getObjectSize },

            // Items, dialogs and main view.
            { "dialog",                 1, F::falseValue, I::dialog },
            { "openFileDialog",         3, F::falseValue, I::openFileDialog },
            { "saveFileDialog",         3, F::falseValue, I::saveFileDialog },
            { "openFolderDialog",       1, F::falseValue, I::openFolderDialog },
            { "openFilesFoldersDialog", 3, F::falseValue, I::openFilesFoldersDialog },
            { "getFiles",               0, F::voidValue,  I::getFiles },
            { "setFiles",               1, F::falseValue, I::setFiles },
            { "getItems",               0, F::voidValue,  I::getItems },
            { "setItems",               1, F::falseValue, I::setItems },
            { "setMainMessage",         1, F::falseValue, I::setMainMessage },
            { "getFileProperty",        3, F::falseValue, I::getFileProperty },
            { "setFileProperty",        4, F::falseValue, I::setFileProperty },
            { "removeFileProperty",     3, F::falseValue, I::removeFileProperty },
            { "getFormDialog",          1, F::falseValue, I::getFormDialog },

            // Strings and arrays.
            { "toUpperCase",                        1, F::emptyText,  S::toUpperCase },
            { "toLowerCase",                        1, F::emptyText,  S::toLowerCase },
            { "addEscapeChars",                     1, F::emptyText,  S::addEscapeChars },
            { "toFixed",                            2, F::falseValue, S::toFixed },
            { "replaceInString",                    3, F::falseValue, S::replaceInString },
            { "concatArray",                        2, F::falseValue, A::concatArray },
            { "copywithinArray",                    2, F::falseValue, A::copywithinArray },
            { "fillArray",                          2, F::falseValue, A::fillArray },
            { "lastindexofArray",                   2, F::minusOne,   A::lastindexofArray },
            { "reverseArray",                       1, F::falseValue, A::reverseArray },
            { "sortArray",                          1, F::falseValue, A::sortArray },
            { "findSubStringBTF",                   2, F::falseValue, S::findSubStringBTF },
            { "findSubString",                      2, F::falseValue, S::findSubString },
            { "containsString",                     2, F::falseValue, S::containsString },
            { "trimString",                         1, F::falseValue, S::trimString },
            { "trimStartString",                    1, F::falseValue, S::trimStartString },
            { "trimEndString",                      1, F::falseValue, S::trimEndString },
            { "unquotedString",                     1, F::falseValue, S::unquotedString },
            { "quotedString",                       1, F::falseValue, S::quotedString },
            { "isQuotedString",                     1, F::falseValue, S::isQuotedString },
            { "hashCodeOfString",                   1, F::falseValue, S::hashCodeOfString },
            { "equalsIgnoreCaseString",             2, F::falseValue, S::equalsIgnoreCaseString },
            { "compareIgnoreCaseString",            2, F::falseValue, S::compareIgnoreCaseString },
            { "endsWithString",                     2, F::falseValue, S::endsWithString },
            { "endsWithIgnoreCaseString",           2, F::falseValue, S::endsWithIgnoreCaseString },
            { "stringContainsNonWhitespaceChars",   1, F::falseValue, S::stringContainsNonWhitespaceChars },
            { "subString",                          3, F::falseValue, S::subString },
            { "dropLastCharsString",                2, F::falseValue, S::dropLastCharsString },
            { "getLastCharFromString",              2, F::falseValue, S::getLastCharFromString },
            { "paddedLeftString",                   3, F::falseValue, S::paddedLeftString },
            { "paddedRightString",                  3, F::falseValue, S::paddedRightString },
            { "toHexString",                        1, F::falseValue, S::toHexString },
            { "getStringTokens",                    1, F::falseValue, S::getStringTokens },

            // User stores.
            { "getGlobalVar",           1, F::falseValue, T::getGlobalVar },
            { "setGlobalVar",           2, F::falseValue, T::setGlobalVar,          G::debug,  nullptr, Q::setGlobalVar,         F::zero },
            { "removeGlobalVar",        1, F::falseValue, T::removeGlobalVar,       G::debug,  nullptr, Q::removeGlobalVar,      F::zero },
            { "getAllowedApps",         1, F::falseValue, T::getAllowedApps },
            { "setAllowedApps",         2, F::falseValue, T::setAllowedApps,        G::system, nullptr, Q::setAllowedApps,       F::zero },
            { "removeAllowedApps",      1, F::falseValue, T::removeAllowedApps,     G::system, nullptr, Q::removeAllowedApps,    F::zero },
            { "getAllowedFolders",      1, F::falseValue, T::getAllowedFolders },
            { "setAllowedFolders",      2, F::falseValue, T::setAllowedFolders,     G::debug,  nullptr, Q::setAllowedFolders,    F::zero },
            { "removeAllowedFolders",   1, F::falseValue, T::removeAllowedFolders,  G::debug,  nullptr, Q::removeAllowedFolders, F::zero },

            // Network.
            { "openUrl",        1, F::falseValue, N::openUrl },
            { "downloadFile",   2, F::falseValue, N::downloadFile,  G::debug, nullptr, Q::downloadFile, F::zero },

            // Shell and system.
            { "shellExecute",           1, F::falseValue, To::shellExecute,           G::tool,   "Shell execute", Q::shellExecute },
            { "launchInDefaultBrowser", 1, F::falseValue, To::launchInDefaultBrowser, G::debug,  nullptr,         Q::launchInBrowser },
            { "revealPath",             1, F::falseValue, To::revealPath },
            { "checkDependencies",      1, F::falseValue, To::checkDependencies },

            // Answered after every other name; "cmd" is the tool runner.
            { "isCanceled", 0, F::voidValue,  O::isCanceled },
            { "cmd",        1, F::falseValue, To::cmd, G::tool, "cmd", Q::cmd },
        };

        // Names match ignoring case the way juce::String::equalsIgnoreCase
        // compares, without making an upper-case copy on every call.
        struct HashIgnoringCase
        {
            // Walks the name once, folding each character to upper case before mixing it in, so
            // spellings that differ only in case get the same hash. For "cmd" the folded codes are
            // 67, 77 and 68: 67 * 31 + 77 = 2154, then 2154 * 31 + 68 = 66842, and "CMD" or "Cmd"
            // give 66842 too. An unordered_map needs this: two names the equality below calls
            // equal must not differ in hash, or a lookup would search the wrong bucket and miss an
            // entry that is there.
            size_t operator() (const juce::String& name) const noexcept
            {
                // Unsigned on purpose of the arithmetic: a long name wraps around, which is well
                // defined for size_t, where a signed type would overflow with undefined behaviour.
                size_t hash = 0;

                // The pointer steps by whole characters rather than UTF-8 bytes, so a character
                // beyond ASCII is folded as one unit, just as the comparison sees it.
                for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
                    hash = hash * 31 + (size_t) juce::CharacterFunctions::toUpperCase (*p);

                return hash;
            }
        };

        // The other half of the pair the map needs. Different names may share a hash, for example
        // "AZ" (65 * 31 + 90) and "B;" (66 * 31 + 59), both 2105, and then this comparison alone
        // decides. Its case folding and that of the hash have to stay the same; change one only
        // together with the other.
        struct EqualIgnoringCase
        {
            bool operator() (const juce::String& a, const juce::String& b) const noexcept  { return a.equalsIgnoreCase (b); }
        };
    }

    // Gives the table itself, not a copy, in the order the entries are written. Use it where that
    // order matters, since the index behind find() is an unordered map and keeps none. The
    // reference stays good for the life of the program, and the pointers find() returns point to
    // elements of this same vector.
    const std::vector<NativeEntry>& entries()
    {
        return table;
    }

    // Looks a name up in any letter case, so "getobjectkeyindex" finds the entry written
    // "GetObjectKeyIndex". Apart from case the whole name has to match; nothing is trimmed or
    // shortened. An unknown name gives nullptr, which the caller must check for. A found entry
    // belongs to the table and must not be deleted.
    const NativeEntry* find (const juce::String& name)
    {
        // Built once, by the first call, and the language makes other threads wait until it is
        // complete. After that it is only read, so lookups need no lock. That first call must come
        // after the table's own static initialisation: an index built from a still empty table
        // would stay empty for the rest of the run.
        static const auto index = []
        {
            std::unordered_map<juce::String, const NativeEntry*, HashIgnoringCase, EqualIgnoringCase> byName;

            // The reference matters: a copy made by the loop would leave the index holding the
            // address of a variable that is gone after each pass. The stored addresses stay good
            // because the vector is constant and never reallocates.
            for (auto& entry : table)
            {
                // The insertion stands outside the assertion because jassert does not evaluate its
                // expression in release builds; inside it, the index would stay empty there. The
                // flag is then unused, hence the attribute.
                [[maybe_unused]] const bool added = byName.emplace (entry.name, &entry).second;
                // Fails in a debug build when a new entry's name equals an earlier one ignoring
                // case. In a release build emplace keeps the first entry, and the later one can be
                // reached through entries() but not by name.
                jassert (added);
            }

            return byName;
        }();

        const auto found = index.find (name);
        return found != index.end() ? found->second : nullptr;
    }

    // Makes the script value for a fallback, a new one on each call. The types differ as well as
    // the values: false, 0, an empty text and void are distinct kinds of juce::var, so a script or
    // a type check can tell them apart even where they convert alike.
    juce::var valueOf (NativeFallback fallback)
    {
        switch (fallback)
        {
            case NativeFallback::falseValue:     return false;
            // A text value, so isString() holds for it, unlike the void value below, although both
            // read as "" through toString().
            case NativeFallback::emptyText:      return juce::String();
            case NativeFallback::zero:           return 0;
            // Used by lastindexofArray, where 0 would be a valid position in the array.
            case NativeFallback::minusOne:       return -1;
            // Becomes a text value through juce::var's const char* constructor, not a boolean. A
            // script that tests it for truth therefore sees a non-empty text, unlike the other
            // failure values that stand for false or nothing.
            case NativeFallback::notEnoughArgs:  return "not enough args";
            // Leaves the switch for the shared return below. With no default label, a compiler
            // that checks enum switches can report an enumerator added without a case here.
            case NativeFallback::voidValue:      break;
        }

        // Void, which is not the same as juce::var::undefined(): void converts to "" where
        // undefined converts to "undefined". In the table, the entries that need no arguments are
        // the ones that use it.
        return {};
    }
}
