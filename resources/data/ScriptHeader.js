// korvantix.app script header: the recipe API. Appended to every recipe before it runs.
var callptr='0x0';
var apiptr='0x0';
var _permission_changes_ = -1; // system permission of this run: -1 not asked yet, else the prompt's answer
var _debug_dialogs_ = true; // debug prompts are shown whatever the recipe's signature
var rHeaderReturn;

// Permission prompts. The program asks the same prompts itself before a guarded native runs;
// an answer given here is remembered for the call that follows it.
function checkDebugPermission(cmdname, question) {
    if (!gvar.flavour || _debug_dialogs_) {
        echo("Debug Permission check " + _permission_changes_ + " " + _debug_dialogs_);
        rHeaderReturn = dialog({ "header": { "type": "text", "label": "Debug Permission check\n" + cmdname, "just": "l", "bounds": { "x": 5, "h": 50, "w": 450 } },
        "header2": { "type": "textedit", "readonly": true, "multiline": true, "wordwrap": true, "showcontrols": true, "text": question, "bounds": { "x": 5, "h": 85, "w": 450 } },
        "okay_button": { "type": "button", "is_okay": true, "label": "okay", "grabfocus": true, "bounds": { "x": 5, "w": 220 }, "returns": 1 },
        "cancel_button": { "type": "button", "is_cancel": true, "label": "cancel", "bounds": { "y": -1, "x": 225, "w": 220 }, "returns": 0 } });
        return rHeaderReturn.okay_button == 1;
    }
    return gvar.flavour;
}

function checkSystemPermission(cmdname, question) {
    var asked = false;
    if (_permission_changes_ == -1) {
        asked = true;
        echo("System Permission Check " + _permission_changes_ + " " + _debug_dialogs_);
        rHeaderReturn = dialog({ "header": { "type": "text", "label": "System Permission check\n" + cmdname, "just": "l", "bounds": { "x": 5, "h": 50, "w": 450 } },
        "header2": { "type": "textedit", "readonly": true, "multiline": true, "wordwrap": true, "showcontrols": true, "text": question, "bounds": { "x": 5, "h": 85, "w": 450 } },
        "okay_button": { "type": "button", "is_okay": true, "label": "okay", "grabfocus": true, "bounds": { "x": 5, "w": 220 }, "returns": 1 },
        "cancel_button": { "type": "button", "is_cancel": true, "label": "cancel", "bounds": { "y": -1, "x": 225, "w": 220 }, "returns": 0 } });
        _permission_changes_ = rHeaderReturn.okay_button;
    }
    if (_permission_changes_) {
        if (asked)
            return true;
        return checkDebugPermission(cmdname, question);
    }
    return false;
}

// Output
function echo(input) { if (callptr != '' && apiptr != '') { api.call(callptr, apiptr, "echo", input); } }
function setProgress(percent) { if (callptr != '' && apiptr != '') { api.call(callptr, apiptr, "setProgress", percent); } }
function setMainMessage(txt) { if (callptr != '' && apiptr != '') { api.call(callptr, apiptr, "setMainMessage", txt); } }

// Command line and run control
function cmd(app, args) {
    if (checkSystemPermission("cmd", "Do you want to run : " + app + " ?")) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "cmd", app, args); }
    }
}
function shellExecute(path, args) {
    if (checkSystemPermission("Shell execute", "Do you want to run : " + replaceInString(path, "\\", "\\\\") + " ?")) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "shellExecute", path, args); }
    }
}
function isCanceled() { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "isCanceled"); } }
function abort(msg) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "abort", msg); } }

// Run control and time
function quit(message) { if (callptr != '' && apiptr != '') { api.call(callptr, apiptr, "quit", message); } }
function sleepMs(ms) { if (callptr != '' && apiptr != '') { api.call(callptr, apiptr, "sleepMs", ms); } }
function getCurrentEpoch() { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getCurrentEpoch"); } }
function epochToISO8601(epoch) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "epochToISO8601", epoch); } }
function ISO8601ToEpoch(ISO8601_string) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "ISO8601ToEpoch", ISO8601_string); } }
function epochToFormatted(epoch, format) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "epochToFormatted", epoch, format); } }

// Level engine, network and text
function levelFileAnalyse(infile, props) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "levelFileAnalyse", infile, props); } }
function levelFileProcess(infile, outfile, props) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "levelFileProcess", infile, outfile, props); } }
function openUrl(url, post) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "openUrl", url, post); } }
function downloadFile(target_filepath, url, post) {
    if (checkDebugPermission(header.title, "Do you want to download\n" + url + "\nsaved to\n" + replaceInString(target_filepath, "\\", "\\\\") + " ?")) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "downloadFile", target_filepath, url, post); }
    }
    return 0;
}
function unzipFile(file_source, folder_target, shouldOverwriteFiles) {
    if (checkDebugPermission(header.title, "Do you want to unzip\n" + replaceInString(file_source, "\\", "\\\\") + "\nto " + replaceInString(folder_target, "\\", "\\\\") + " ?")) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "unzipFile", file_source, folder_target, shouldOverwriteFiles); }
    }
    return 0;
}
function bytesToDescription(bytes) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "bytesToDescription", bytes); } }
function toUpperCase(str) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "toUpperCase", str); } }
function toLowerCase(str) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "toLowerCase", str); } }

// Files
function findFile(startfolder, wildcardPattern) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "findfile", startfolder, wildcardPattern); } }
function getFileBytes(filepath) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFileBytes", filepath); } }
function getPathInfo(filepath) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getPathInfo", filepath); } }
function readFile(filepath) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "readfile", filepath); } }
function writeFile(filepath, contents) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "writefile", filepath, contents); } }
function readFileBase64(filepath) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "readfilebase64", filepath); } }
function writeFileBase64(filepath, contents) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "writefilebase64", filepath, contents); } }
function appendFile(filepath, contents) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "appendfile", filepath, contents); } }
function deleteFile(filepath) {
    if (checkDebugPermission(header.title, "Delete file?\n" + replaceInString(filepath, "\\", "\\\\"))) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "deletefile", filepath); }
    }
}
function copyFile(filepath1, filepath2) {
    if (checkDebugPermission(header.title, "Copy file\n" + replaceInString(filepath1, "\\", "\\\\") + "\nto\n" + replaceInString(filepath2, "\\", "\\\\"))) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "copyfile", filepath1, filepath2); }
    }
}
function renameFile(filepath1, filepath2) {
    if (checkDebugPermission(header.title, "Rename file?\n" + replaceInString(filepath1, "\\", "\\\\") + "\nto\n" + replaceInString(filepath2, "\\", "\\\\"))) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "renamefile", filepath1, filepath2); }
    }
}
function fileExists(filepath) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "fileExists", filepath); } }
function fileWritable(filepath) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "fileWritable", filepath); } }

// Regular expressions, folders and JSON
function replaceRegEx(sourceString, regexWildCard, replaceString, flagsString) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "replaceRegEx", sourceString, regexWildCard, replaceString, flagsString); } }
function searchRegEx(sourceString, wildcard, flagsString, indexInMatch) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "searchRegEx", sourceString, wildcard, flagsString, indexInMatch); } }
function matchesRegEx(sourceString, regexWildCard, flagsString) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "matchesWildcardRegEx", sourceString, regexWildCard, flagsString); } }
function deleteFolder(path) {
    if (checkDebugPermission(header.title, "Delete folder and all files in it?\n" + replaceInString(path, "\\", "\\\\"))) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "deletefolder", path); }
    }
}
function makeFolder(path) {
    if (checkDebugPermission(header.title, "Create folder?\n" + replaceInString(path, "\\", "\\\\"))) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "makefolder", path); }
    }
}
function stringToObject(json) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "stringToObject", json); } }
function objectToString(object, oneline, maxdecimals) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "objectToString", object, oneline, maxdecimals); } }
function addUnicodeEscapeChars(str) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "addEscapeChars", str); } }

// Dialogs
function dialog(title, message, icon, json_form) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "dialog", title, message, icon, json_form); } }
function openFileDialog(title, startfolder, extensions) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "openFileDialog", title, startfolder, extensions); } }
function saveFileDialog(title, startfolder, extensions) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "saveFileDialog", title, startfolder, extensions); } }
function openFolderDialog(title, startfolder) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "openFolderDialog", title, startfolder); } }
function openFilesFoldersDialog(title, startfolder, extensions) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "openFilesFoldersDialog", title, startfolder, extensions); } }

// Stores
function getGlobalVar(name) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getGlobalVar", name); } }
function setGlobalVar(name, value) {
    if (checkDebugPermission(header.title, "Update Global Variable?\nSet '" + name + "' to " + value)) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setGlobalVar", name, value) ? 1 : 0; }
    }
    return 0;
}
function removeGlobalVar(name) {
    if (checkDebugPermission(header.title, "Remove Global Variable?\n'" + name + "'")) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "removeGlobalVar", name) ? 1 : 0; }
    }
    return 0;
}
function getAllowedApps(name) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getAllowedApps", name); } }
function setAllowedApps(name, value) {
    if (checkSystemPermission(header.title, "Allow app install " + name + "?")) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setAllowedApps", name, value) ? 1 : 0; }
    }
    return 0;
}
function removeAllowedApps(name) {
    if (checkSystemPermission(header.title, "Allow app removal " + name + "?")) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "removeAllowedApps", name) ? 1 : 0; }
    }
    return 0;
}
function getAllowedFolders(name) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getAllowedFolders", name); } }
function setAllowedFolders(name, value) {
    if (checkDebugPermission(header.title, "Update folder whitelist?\nAllow '" + name + "' to\n\n" + value)) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setAllowedFolders", name, value) ? 1 : 0; }
    }
    return 0;
}
function removeAllowedFolders(name) {
    if (checkDebugPermission(header.title, "Remove folder whitelist?\n'" + name + "'")) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "removeAllowedFolders", name) ? 1 : 0; }
    }
    return 0;
}

// Items and file properties
function removeAllItems() { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setItems", {}); } }
function removeAllFiles() { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setFiles", []); } }
function getFiles() { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFiles"); } }
function setFiles(inputval) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setFiles", inputval); } }
function getFileProperty(path, index, key) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFileProperty", path, index, key); } }
function setFileProperty(path, index, key, value) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setFileProperty", path, index, key, value); } }
function removeFileProperty(path, index, key) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "removeFileProperty", path, index, key); } }
function getFileIcon(path, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFileProperty", path, index, "file_icon"); } }
function getFileTooltip(path, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFileProperty", path, index, "file_tooltip"); } }
function getFileIconColor(path, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFileProperty", path, index, "file_icon_color"); } }
function getFileStatus(path, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFileProperty", path, index, "file_status"); } }
function setFileIcon(path, index, value) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setFileProperty", path, index, "file_icon", value); } }
function setFileTooltip(path, index, value) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setFileProperty", path, index, "file_tooltip", value); } }
function setFileIconColor(path, index, value) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setFileProperty", path, index, "file_icon_color", value); } }
function setFileStatus(path, index, value) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setFileProperty", path, index, "file_status", value); } }
function removeFileIcon(path, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "removeFileProperty", path, index, "file_icon"); } }
function removeFileTooltip(path, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "removeFileProperty", path, index, "file_tooltip"); } }
function removeFileIconColor(path, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "removeFileProperty", path, index, "file_icon_color"); } }
function removeFileStatus(path, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "removeFileProperty", path, index, "file_status"); } }
function getItems() { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getItems"); } }
function setItems(inputval) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setItems", inputval); } }

// Objects
function removeProperty(inputval, propertyname) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "removeProperty", inputval, propertyname); } }
function mergeObject(object1, object2) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "mergeObject", object1, object2); } }
function getObjectKeyIndex(object1, name) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getObjectKeyIndex", object1, name); } }
function setObjectKey(object1, index, new_name) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setObjectKey", object1, index, new_name); } }
function setObjectValue(object1, index, new_value) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "setObjectValue", object1, index, new_value); } }
function getObjectKey(object1, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getObjectKey", object1, index); } }
function getObjectValue(object1, index) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getObjectValue", object1, index); } }
function getObjectSize(object) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getObjectSize", object); } }

// Miscellaneous
function getFileSHA256(filepath) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFileSHA256", filepath); } }
function toFixed(floatStr, decimals) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "toFixed", floatStr, decimals); } }
function launchInBrowser(path) {
    if (checkDebugPermission(header.title, "Do you want open browser to:\n" + path + " ?")) {
        if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "launchInDefaultBrowser", path); }
    }
}
function revealPath(filepathStr) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "revealPath", filepathStr); } }

// Strings and arrays
function replaceInString(str, search, replace) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "replaceInString", str, search, replace); } }
function concatArray(arrayIn1, arrayIn2) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "concatArray", arrayIn1, arrayIn2); } }
function copywithinArray(arrayIn, target, start, end) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "copywithinArray", arrayIn, target, start, end); } }
function fillArray(arrayIn, value, start, end) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "fillArray", arrayIn, value, start, end); } }
function lastindexofArray(arrayIn, item, start) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "lastindexofArray", arrayIn, item, start); } }
function reverseArray(arrayIn) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "reverseArray", arrayIn); } }
function sortArray(arrayIn) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "sortArray", arrayIn); } }
function findSubString(content, from, to) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "findSubString", content, from, to); } }
function findSubStringBTF(content, to, from) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "findSubStringBTF", content, to, from); } }
function containsString(content, containstr) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "containsString", content, containstr); } }
function trimString(content) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "trimString", content); } }
function trimStartString(content) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "trimStartString", content); } }
function trimEndString(content) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "trimEndString", content); } }
function unquotedString(content) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "unquotedString", content); } }
function quotedString(content) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "quotedString", content); } }
function isQuotedString(content) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "isQuotedString", content); } }
function hashCodeOfString(content) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "hashCodeOfString", content); } }
function equalsIgnoreCaseString(content, wildcard) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "equalsIgnoreCaseString", content, wildcard); } }
function compareIgnoreCaseString(content, wildcard) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "compareIgnoreCaseString", content, wildcard); } }
function startsWithString(content, wildcard) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "startsWithString", content, wildcard); } }
function startsWithIgnoreCaseString(content, wildcard) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "startsWithIgnoreCaseString", content, wildcard); } }
function endsWithString(content, wildcard) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "endsWithString", content, wildcard); } }
function endsWithIgnoreCaseString(content, wildcard) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "endsWithIgnoreCaseString", content, wildcard); } }
function stringContainsNonWhitespaceChars(content) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "stringContainsNonWhitespaceChars", content); } }
function toHexString(content, groupSize) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "toHexString", content, groupSize); } }
function dropLastCharsString(content, num) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "dropLastCharsString", content, num); } }
function getLastCharFromString(content, num) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getLastCharFromString", content, num); } }
function paddedLeftString(content, charStr, num) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "paddedLeftString", content, charStr, num); } }
function paddedRightString(content, charStr, num) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "paddedRightString", content, charStr, num); } }

// Time descriptions, dependencies, tokens and forms
function getTimeComponents(seconds) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getTimeComponents", seconds); } }
function getTimeDescription(seconds) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getTimeDescription", seconds); } }
function getApproximateTimeDescription(seconds) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getApproximateTimeDescription", seconds); } }
function checkDependencies(deps_csv) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "checkDependencies", deps_csv); } }
function getStringTokens(values_string, value_sep, quote_chars) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getStringTokens", values_string, value_sep, quote_chars); } }
function getFormDialog(header_text, ok_button_text, cancel_button_text, width) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFormDialog", header_text, ok_button_text, cancel_button_text, width); } }

/* Not offered: the digest of a file's first bytes.
   function getFileHash(filepath) { if (callptr != '' && apiptr != '') { return api.call(callptr, apiptr, "getFileHash", filepath); } } */

/*KEYWORDS
folders.home
folders.output
folders.temp
folders.recipes
folders.content
folders.bin
gvar
isCanceled


KEYWORDS ---------------------
var
if
else
do
null
while
for
break
continue
undefined
function
return
true
false
new
typeof

Object ---------------------
dump
clone

Array ---------------------
contains
remove
join
push
splice
indexOf

STRING ---------------------
substring
indexOf
charAt
charCodeAt
fromCharCode
split

ARRAY ---------------------
contains
remove
join
push
splice
indexOf

OBJECT (var) ---------------------
dump
clone

JSON ---------------------
stringify

Integer ---------------------
parseInt
parseFloat

MATH ---------------------
Math.abs
Math.round
Math.random
Math.randInt
Math.min
Math.max
Math.range
Math.sign
Math.toDegrees
Math.toRadians
Math.sin
Math.asin
Math.sinh
Math.asinh
Math.cos
Math.acos
Math.cosh
Math.acosh
Math.tan
Math.atan
Math.tanh
Math.atanh
Math.log
Math.log10
Math.exp
Math.pow
Math.sqr
Math.sqrt
Math.ceil
Math.floor

Math.PI
Math.E
Math.SQRT2
Math.SQRT1_2
Math.LN2
Math.LN10
Math.LOG2E
Math.LOG10E
*/
