// Conversions. A recipe describes its conversion in "conversion" ({ label,
// needs: "video" or "audio", extension, suffix, keeps: what the written file
// must hold, and optionally kbps: the audio bit rate it must have }) and defines conversionArguments(item, info, outputPath, step),
// which returns ffmpeg's arguments (or a text saying why the file is left
// alone); it may spend the start of step's share of the bar on a pass of its
// own and then move step.from, it sets step.duration to the length the
// written file should have when that differs from the input's, and
// step.note to what the user should know about the written file. Files it
// puts into temporaryFiles are removed once the item is done.

function formatSeconds(value)
{
    return formatNumber(value, 2) + " s";
}

// The bar runs once from 0 to 100 over the run; each file has an equal share.
function fileShare(index, count)
{
    return { "from": 100 * index / count, "to": 100 * (index + 1) / count, "duration": 0, "note": "" };
}

// What went wrong with a written file, or "" when it holds what it should;
// "cancelled" when the stop cut the look at it short.
function writtenFileProblem(outputPath, keeps, expectedSeconds, kbps)
{
    var written = probeMedia(outputPath);

    if (isCanceled())
        return cancelledProblem;

    if (!fileExists(outputPath) || typeof written != "object")
        return "nothing was written";

    if (keeps.indexOf("video") >= 0 && !written.hasVideo)
        return "the written file has no video";

    if (keeps.indexOf("audio") >= 0 && !written.hasAudio)
        return "the written file has no audio";

    if (expectedSeconds > 0 && Math.abs(written.duration - expectedSeconds) > 0.5)
        return "the written file lasts " + formatSeconds(written.duration) + " instead of " + formatSeconds(expectedSeconds);

    if (typeof kbps == "number" && written.audioKbps != kbps)
        return "the written file's audio has " + (written.audioKbps > 0 ? written.audioKbps + " kbit/s" : "no bit rate ffmpeg names")
               + " instead of " + kbps + " kbit/s";

    return "";
}

// What a file that a stop cut short says, in its row, the log and the summary.
var cancelledProblem = "cancelled";

function markNotConverted(item, label, problem)
{
    markItem(item, "not converted: " + problem, "not converted");
    echo(label + ": " + item.path + ": not converted: " + problem);
}

// Runs one conversion into outputPath and marks the item with the outcome.
// Returns "written", "failed" or "cancelled"; a file that was not finished is
// deleted, so the output folder never holds a half-written file.
function convertItem(item, args, outputPath, keeps, step, label, kbps)
{
    var run = runFfmpeg(args, step.duration, step.from, step.to);
    var problem = "";

    if (run.cancelled)
        problem = cancelledProblem;
    else if (!run.ok)
        problem = ffmpegError(run.output);
    else
        problem = writtenFileProblem(outputPath, keeps, step.duration, kbps);

    if (problem != "")
    {
        removeUnfinished(outputPath, run);
        markNotConverted(item, label, problem);
        return problem == cancelledProblem ? "cancelled" : "failed";
    }

    var size = bytesToDescription(getFileBytes(outputPath));
    var note = step.note != "" ? " (" + step.note + ")" : "";
    markItem(item, label + ": " + fileNameOf(outputPath) + ", " + size + note, "written");
    echo(label + ": " + item.path + " -> " + outputPath + " (" + size + ")" + note);
    return "written";
}

function conversionSummary(label, written, count, cancelled)
{
    var summary = label + ": " + written + " of " + count + " files written to " + folders.output;
    return cancelled ? summary + " (cancelled)" : summary;
}

function convertFiles(conversion)
{
    var files = mediaItems(conversion.needs == "video" ? "video" : "media");
    var label = conversion.label;

    if (files.length == 0)
    {
        setMainMessage(nothingToDo("the files to convert"));
        echo(label + ": no files to convert");
        return;
    }

    if (findTool("ffmpeg") == "")
    {
        // findTool has said why; a stop while it asked is the run's end.
        if (isCanceled())
        {
            echo(label + ": cancelled");
            setMainMessage(conversionSummary(label, 0, files.length, true));
        }

        return;
    }

    if (!ensureFolder(folders.output))
    {
        setMainMessage(label + ": the output folder " + folders.output + " could not be made");
        return;
    }

    setProgress(0);
    var written = 0;
    var cancelled = false;

    for (var i = 0; i < files.length && !cancelled; i++)
    {
        var item = files[i];
        cancelled = isCanceled();

        if (cancelled)
            break;

        showWorkingOn(item, conversion.verb);
        var info = probeMedia(item.path);

        // A probe the stop cut short found nothing because it was stopped.
        if (isCanceled())
        {
            markNotConverted(item, label, cancelledProblem);
            cancelled = true;
            break;
        }

        var has = typeof info == "object" && (conversion.needs == "video" ? info.hasVideo : info.hasAudio);

        if (!has)
        {
            markItem(item, "not converted: no " + conversion.needs + " found", "not converted");
            echo(label + ": " + item.path + ": no " + conversion.needs + " found");
            continue;
        }

        var step = fileShare(i, files.length);
        step.duration = info.duration;
        var outputPath = uniqueOutputFile(folders.output, stemOf(fileNameOf(item.path)) + conversion.suffix, conversion.extension);
        var args = conversionArguments(item, info, outputPath, step);

        if (typeof args == "string")
        {
            removeTemporaryFiles();
            cancelled = isCanceled();
            markNotConverted(item, label, cancelled ? cancelledProblem : args);
            continue;
        }

        var keeps = conversion.keeps;

        if (keeps == "video+audio" && !info.hasAudio)
            keeps = "video";

        var outcome = convertItem(item, args, outputPath, keeps, step, label, conversion.kbps);
        removeTemporaryFiles();

        if (outcome == "written")
            written++;

        cancelled = outcome == "cancelled";
    }

    if (!cancelled)
        showProgress(100);

    markFolders();
    var summary = conversionSummary(label, written, files.length, cancelled);
    setMainMessage(summary);
    echo(summary);
}
