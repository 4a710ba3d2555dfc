// The item list as the files a run works on. A folder in the list stands
// for the media files inside it and its sub-folders, in name order; a file
// added by itself is taken whatever it is. Each entry is { path, index and
// row (the index and path of its row), inFolder, name (as the user knows
// it: the file's name, or its path from the folder on) }.

var audioExtensions = ["wav", "bwf", "aif", "aiff", "flac", "ogg", "oga", "opus", "mp3", "m4a", "aac", "ac3", "mp2"];
var videoExtensions = ["mp4", "m4v", "mov", "mxf", "mkv", "webm", "avi", "mts", "m2ts", "ts", "mpg", "mpeg"];

// The folder rows of this run: { path, index, files, words, counts,
// unwritten, names, statuses, failed }: the outcomes of their files counted
// by word, how many copies could not be written, and per file (at the
// entry's slot) its name, its last status and whether its outcome failed.
var folderRows = [];

// The outcomes a file's work came to that are no failure; any other counts
// as one, and its folder's tooltip names the file and why.
var passingOutcomes = ["within target", "written", "adjusted", "measured", "put into a video"];

// The most files a folder's tooltip names: thousands would make a text no
// one reads (log.txt has a line for each).
var tooltipFiles = 40;

function isFolderPath(path)
{
    var info = getPathInfo(path);
    return fileExists(path) && typeof info == "object" && info.isfile == false;
}

function isMediaName(name, kind)
{
    var extension = extensionOf(name);
    return (kind != "audio" && videoExtensions.indexOf(extension) >= 0) || (kind != "video" && audioExtensions.indexOf(extension) >= 0);
}

// kind "video" takes the videos of a folder, "audio" its audio files, and
// "media" both. A folder without any is marked so and logged.
function mediaItems(kind)
{
    var files = getFiles();
    var entries = [];
    folderRows = [];

    if (typeof files != "object")
        return entries;

    for (var i = 0; i < files.length; i++)
    {
        var item = files[i];

        // What a row said in an earlier run is no longer true: a row this
        // run does not reach (a stop, a run that ends early) shows nothing,
        // but a folder's, whose files a stop kept the run from finding.
        removeFileStatus(item.path, item.index);
        removeFileTooltip(item.path, item.index);

        if (!isFolderPath(item.path))
        {
            entries.push({ "path": item.path, "index": item.index, "row": item.path, "inFolder": false,
                           "name": fileNameOf(item.path) });
            continue;
        }

        // A stop ends the search wherever it is: what it found by then says
        // nothing of what the folder holds, and the row says it was cancelled.
        var found = isCanceled() ? [] : findFile(item.path, "*");
        var media = [];

        for (var f = 0; typeof found == "object" && f < found.length && !isCanceled(); f++)
            if (isMediaName(fileNameOf(found[f]), kind) && getPathInfo(found[f]).isfile == true)
                media.push(found[f]);

        if (isCanceled())
        {
            setFileStatus(item.path, item.index, "cancelled");
            echo(header.title + ": " + item.path + ": cancelled");
            continue;
        }

        media = sortArray(media);
        var row = { "path": item.path, "index": item.index, "files": media.length, "words": [], "counts": [],
                    "unwritten": 0, "names": [], "statuses": [], "failed": [] };
        folderRows.push(row);

        var folder = item.path;

        while (folder.length > 1 && folder.charAt(folder.length - 1) == "/")
            folder = folder.substring(0, folder.length - 1);

        var parentLength = folder.length - fileNameOf(folder).length;

        for (var m = 0; m < media.length; m++)
        {
            var name = media[m].substring(parentLength, media[m].length);
            entries.push({ "path": media[m], "index": item.index, "row": item.path, "inFolder": true, "name": name, "slot": m });
            row.names.push(name);
            row.statuses.push("");
            row.failed.push(false);
        }

        if (media.length == 0)
        {
            setFileStatus(item.path, item.index, "no media files in this folder");
            echo(header.title + ": " + item.path + ": no media files in this folder");
        }
    }

    return entries;
}

// What a run says when there is nothing to work on: what to add, or that
// the folders added hold nothing it takes; a run stopped before it found
// its files says only that.
function nothingToDo(whatToAdd)
{
    if (isCanceled())
        return "Cancelled";

    return folderRows.length > 0 ? "No media files in the folders added" : "Add " + whatToAdd + " first";
}

// Says what the run works on now, in the footer and on the entry's row, so
// that neither still shows what came before (a status of the last run).
function showWorkingOn(entry, verb)
{
    setMainMessage(verb + " " + fileNameOf(entry.path));
    markItem(entry, toLowerCase(verb) + "\u2026");
}

// Marks an entry: its own row with the status, or its folder's row with the
// file's name and status while the run goes on. outcome, a short word such
// as "within target", is counted for the folder's summary.
function markItem(entry, status, outcome)
{
    if (!entry.inFolder)
    {
        setFileStatus(entry.path, entry.index, status);
        return;
    }

    setFileStatus(entry.row, entry.index, entry.name + ": " + status);
    var row = folderRowOf(entry);

    if (row === false)
        return;

    row.statuses[entry.slot] = status;

    if (typeof outcome != "string")
        return;

    row.failed[entry.slot] = passingOutcomes.indexOf(outcome) < 0;
    var at = row.words.indexOf(outcome);

    if (at < 0)
    {
        row.words.push(outcome);
        row.counts.push(1);
    }
    else
    {
        row.counts[at] = row.counts[at] + 1;
    }
}

// The folder row an entry of a folder belongs to, or false.
function folderRowOf(entry)
{
    for (var i = 0; entry.inFolder && i < folderRows.length; i++)
        if (folderRows[i].path == entry.row && folderRows[i].index == entry.index)
            return folderRows[i];

    return false;
}

// A copy (or other file) the entry's work should have written and could
// not: the entry's row names the reason in its tooltip (a folder's row in
// the status its file has there), and its folder's summary counts it.
function markNotWritten(entry, reason)
{
    var row = folderRowOf(entry);

    if (row === false)
    {
        setFileTooltip(entry.path, entry.index, reason);
        return;
    }

    row.unwritten++;
}

// Gives each folder row the sum of its files' outcomes once the run is
// over: "3 media files: 2 within target, 1 outside the target", and "; 1
// copy could not be written"; its tooltip names each file that failed, with
// the status it came to.
function markFolders()
{
    for (var i = 0; i < folderRows.length; i++)
    {
        var row = folderRows[i];

        if (row.files == 0)
            continue;

        var parts = [];
        var counted = 0;

        for (var w = 0; w < row.words.length; w++)
        {
            parts.push(row.counts[w] + " " + row.words[w]);
            counted = counted + row.counts[w];
        }

        if (counted < row.files)
            parts.push((row.files - counted) + " not done");

        var status = countOf(row.files, "media file", "media files") + ": " + parts.join(", ");

        if (row.unwritten > 0)
            status = status + "; " + countOf(row.unwritten, "copy", "copies") + " could not be written";

        var failures = [];
        var failed = 0;

        for (var f = 0; f < row.files; f++)
        {
            if (!row.failed[f])
                continue;

            failed++;

            if (failures.length < tooltipFiles)
                failures.push(row.names[f] + ": " + row.statuses[f]);
        }

        if (failed > failures.length)
            failures.push("and " + countOf(failed - failures.length, "more file", "more files") + " (log.txt names each)");

        if (failures.length > 0)
            setFileTooltip(row.path, row.index, status + "\n" + failures.join("\n"));

        setFileStatus(row.path, row.index, status);
    }
}
