// Names, numbers, output names and folders, shared by every recipe of the
// package.

// The bar runs once from 0 to 100 and never back: everything that moves it
// (the engine, ffmpeg) goes through showProgress.
var progressBase = 0;
var progressShare = 100;
var progressShown = 0;

function showProgress(percent)
{
    if (percent > progressShown)
    {
        progressShown = Math.min(percent, 100);
        setProgress(progressShown);
    }
}

function setProgressSpan(from, to)
{
    progressBase = from;
    progressShare = to - from;
    showProgress(from);
}

// A step of unknown length inside the present span: pass n of a loop gets
// the next half of what is left, so the bar moves on with every pass and
// reaches the span's end only when the caller moves past it. from and to,
// between 0 and 1, are where a part of the pass starts and ends within it.
function narrowToPass(span, pass, from, to)
{
    var start = 1 - Math.pow(0.5, pass);
    var width = Math.pow(0.5, pass + 1);
    progressBase = span.base + span.share * (start + width * from);
    progressShare = span.share * width * (to - from);
    showProgress(progressBase);
}

// Numbers as text with a fixed count of decimals; the interpreter's own
// conversion of a double may print many digits.
function formatNumber(value, decimals)
{
    var scale = 1;

    for (var d = 0; d < decimals; d++)
        scale = scale * 10;

    var scaled = Math.round(value * scale);
    var sign = "";

    if (scaled < 0)
    {
        sign = "-";
        scaled = 0 - scaled;
    }

    var fraction = scaled % scale;
    var whole = Math.round((scaled - fraction) / scale);

    if (decimals == 0)
        return sign + whole;

    var fractionText = "" + fraction;

    while (fractionText.length < decimals)
        fractionText = "0" + fractionText;

    return sign + whole + "." + fractionText;
}

// A count with its noun: "1 file", "2 files".
function countOf(count, singular, plural)
{
    return count + " " + (count == 1 ? singular : plural);
}

// The items of both lists, in order, as a new list.
function joinLists(first, second)
{
    var all = [];

    for (var i = 0; i < first.length; i++)
        all.push(first[i]);

    for (var j = 0; j < second.length; j++)
        all.push(second[j]);

    return all;
}

function fileNameOf(path)
{
    var parts = path.split("/");
    return parts[parts.length - 1];
}

function stemOf(name)
{
    var dot = -1;

    for (var i = 0; i < name.length; i++)
        if (name.charAt(i) == ".")
            dot = i;

    return dot > 0 ? name.substring(0, dot) : name;
}

function extensionOf(name)
{
    var stem = stemOf(name);
    return stem.length < name.length ? toLowerCase(name.substring(stem.length + 1, name.length)) : "";
}

// A name in the folder that no file has yet: "name.ext", "name (2).ext", …
function uniqueOutputFile(folder, stem, extension)
{
    var candidate = folder + "/" + stem + "." + extension;

    for (var n = 2; fileExists(candidate); n++)
        candidate = folder + "/" + stem + " (" + n + ")." + extension;

    return candidate;
}

function ensureFolder(path)
{
    if (path == "" || typeof path != "string")
        return false;

    if (!fileExists(path))
        makeFolder(path);

    return fileExists(path);
}

// Audio this run wrote into the temp folder, removed when the run ends.
var temporaryFiles = [];

function removeTemporaryFiles()
{
    for (var i = 0; i < temporaryFiles.length; i++)
        if (fileExists(temporaryFiles[i]))
            deleteFile(temporaryFiles[i]);

    temporaryFiles = [];
}

// The view hands each dialog's events (a combo box's choice, a field's
// text) to this function. The dialogs of this package are answered by
// their buttons, and what their fields hold is read from the answer, so an
// event needs nothing done; without it every event would be an error.
function dialog_callback(event)
{
}

function onAbout()
{
    dialog(header.title, header.description + "\n\n" + header.instructions, "i", {});
}
