// Conversions. A recipe describes its conversion in "conversion" ({ label,
// needs: "video" or "audio", extension, suffix, keeps: what the written file
// must hold, and optionally kbps: the audio bit rate it must have }) and defines conversionArguments(item, info, outputPath, step),
// which returns ffmpeg's arguments (or a text saying why the file is left
// alone); it may spend the start of step's share of the bar on a pass of its
// own and then move step.from, it sets step.duration to the length the
// written file should have when that differs from what the source holds,
// step.note to what the user should know about the written file, and
// step.sampleRate to a rate it chose (and named in the note). Files it puts
// into temporaryFiles are removed once the item is done.
//
// A written file is judged by what its source holds, never by what the
// source's container estimates: a chained Ogg lasts all its links, and a
// file cut short is converted as far as it goes, kept, and said to be so.

function formatSeconds(value)
{
    return formatNumber(value, 2) + " s";
}

// The bar runs once from 0 to 100 over the run; each file has an equal
// share. source is ffmpeg's look at the file the written audio comes from;
// sourceNote says how that file holds less than it says;
// lengthFromPictures asks for the source's pictures to be counted when the
// written video falls short of its container's length.
function fileShare(index, count)
{
    return { "from": 100 * index / count, "to": 100 * (index + 1) / count, "duration": 0, "note": "", "sampleRate": 0,
             "source": false, "sourceNote": "", "lengthFromPictures": false };
}

// How far ffmpeg's output got, in seconds, by its last progress report; 0
// when it reported none.
function outputSeconds(output)
{
    var lines = output.split("\n");
    var seconds = 0;

    for (var i = 0; i < lines.length; i++)
    {
        var line = trimString(lines[i]);

        if (line.indexOf("out_time_us=") == 0 && parseFloat(line.substring(12, line.length)) > 0)
            seconds = parseFloat(line.substring(12, line.length)) / 1000000;
    }

    return seconds;
}

// How long ffmpeg decodes the chosen stream of a file ("-map" arguments),
// moving the bar from "from" to "to"; 0 when it decodes nothing.
function decodedSeconds(path, selection, durationSeconds, from, to)
{
    var run = runFfmpeg(joinLists(joinLists(["-i", path], selection), ["-f", "null", "-"]), durationSeconds, from, to);
    return run.ok ? outputSeconds(run.output) : 0;
}

// How long a file's programme audio lasts as ffmpeg decodes it, moving the
// bar from "from" to "to": its samples counted at the rate it starts with,
// as ffmpeg's timestamps keep the first link's clock across a chained Ogg
// whose rate changes and so shorten every later link. 0 when it decodes
// nothing.
function decodedAudioSeconds(path, info, from, to)
{
    var rate = info.sampleRate;

    if (!(rate > 0))
        return decodedSeconds(path, joinLists(programmeAudioArguments(info), ["-vn"]), info.duration, from, to);

    var counting = "aresample=" + rate + ",astats=measure_perchannel=none:measure_overall=Number_of_samples";
    var run = runFfmpeg(joinLists(joinLists(["-i", path], programmeAudioArguments(info, counting)), ["-vn", "-f", "null", "-"]),
                        info.duration, from, to, "info");

    if (!run.ok)
        return 0;

    // A change of layout starts the filters anew: each part counts its own.
    var lines = run.output.split("\n");
    var marker = "] Number of samples: ";
    var samples = 0;

    for (var i = 0; i < lines.length; i++)
    {
        var at = lines[i].indexOf(marker);

        if (at > 0 && lines[i].indexOf("astats") > 0)
            samples += parseFloat(lines[i].substring(at + marker.length, lines[i].length));
    }

    return samples / rate;
}

// Learns what the item's programme audio holds, over the start of step's
// share of the bar: step.duration becomes its decoded length, and
// step.sourceNote what is short in it: the engine's warning for audio it
// reads itself (audio cut short), else ffmpeg's decoded audio ending before
// its container does. A file that decodes longer than its container says
// holds more than it claims, not less, whatever the engine's reader makes
// of it: that is asked only when ffmpeg leaves it open.
function learnSourceAudio(item, info, step)
{
    var share = step.to - step.from;
    var seconds = decodedAudioSeconds(item.path, info, step.from, step.from + 0.05 * share);

    if (seconds > 0)
        step.duration = seconds;

    if (isCanceled())
        return;

    if (isEngineReadable(item.path) && !(info.duration > 0 && seconds > info.duration + 0.5))
    {
        setProgressSpan(step.from + 0.05 * share, step.from + 0.2 * share);
        var warning = engineWarning(levelFileAnalyse(item.path, { "DialogGate": false }), item.path);

        // The engine stops where a file changes its layout; what ffmpeg
        // decodes past that place is in the source, and so in the file written.
        var end = engineEndSeconds(warning);
        step.sourceNote = end >= 0 && seconds > end + 0.5 ? "" : warning;
        step.from = step.from + 0.2 * share;
        return;
    }

    step.from = step.from + 0.05 * share;

    if (seconds > 0 && info.duration - seconds > 0.5)
        step.sourceNote = "its audio lasts " + formatSeconds(seconds) + ", its container " + formatSeconds(info.duration);
}

// What went wrong with a written file (ffmpeg's look at it), or "" when it
// holds what it should; "cancelled" when the stop cut the look at it short.
function writtenFileProblem(written, outputPath, keeps, kbps)
{
    if (isCanceled())
        return cancelledProblem;

    if (!fileExists(outputPath) || typeof written != "object")
        return "nothing was written";

    if (keeps.indexOf("video") >= 0 && !written.hasVideo)
        return "the written file has no video";

    if (keeps.indexOf("audio") >= 0 && !written.hasAudio)
        return "the written file has no audio";

    if (typeof kbps == "number" && written.audioKbps != kbps)
        return "the written file's audio has " + (written.audioKbps > 0 ? written.audioKbps + " kbit/s" : "no bit rate ffmpeg names")
               + " instead of " + kbps + " kbit/s";

    return "";
}

// "" when the written file lasts what the source holds (step.duration,
// within half a second), else how it falls short or runs over. Counting a
// video's pictures costs a decode, so it happens only once the written
// file differs from the container's length: a source whose pictures end
// early is converted as far as they go and kept, with step.sourceNote.
function lengthProblem(written, item, step)
{
    var expected = step.duration;

    if (!(expected > 0) || Math.abs(written.duration - expected) <= 0.5)
        return "";

    if (step.lengthFromPictures)
    {
        var held = decodedSeconds(item.path, ["-map", "0:v:0"], 0);

        if (isCanceled())
            return cancelledProblem;

        if (held > 0 && Math.abs(written.duration - held) <= 0.5)
        {
            if (held < expected - 0.5)
                step.sourceNote = "its pictures last " + formatSeconds(held) + ", its container " + formatSeconds(expected);

            return "";
        }

        if (held > 0)
            expected = held;
    }

    return "the written file lasts " + formatSeconds(written.duration) + ", the source holds " + formatSeconds(expected);
}

// What the user should know of a written file that the recipe did not plan
// and say itself: samples kept with fewer bits (or as integers) than the
// source's, a rate other than the source's, a source that holds less than
// it says.
function writtenFileNotes(written, step)
{
    var notes = "";
    var source = step.source;

    if (typeof source == "object" && typeof written == "object")
    {
        if (written.sampleBits > 0 && source.sampleBits > 0
            && (written.sampleBits < source.sampleBits || (source.floatSamples && !written.floatSamples)))
            notes = "written with " + written.sampleBits + "-bit samples: the source has " + source.sampleBits + "-bit"
                    + (source.floatSamples ? " floating-point" : "") + " ones";

        if (written.sampleRate > 0 && source.sampleRate > 0 && written.sampleRate != source.sampleRate && written.sampleRate != step.sampleRate)
            notes = joinNotes(notes, "resampled from " + source.sampleRate + " Hz to " + written.sampleRate + " Hz");
    }

    return step.sourceNote != "" ? joinNotes(notes, "the source ends early: " + step.sourceNote) : notes;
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
    var written = false;

    if (run.cancelled)
    {
        problem = cancelledProblem;
    }
    else if (!run.ok)
    {
        problem = ffmpegError(run.output);
    }
    else
    {
        written = probeMedia(outputPath);
        problem = writtenFileProblem(written, outputPath, keeps, kbps);

        if (problem == "")
            problem = lengthProblem(written, item, step);
    }

    if (problem != "")
    {
        removeUnfinished(outputPath, run);
        markNotConverted(item, label, problem);
        return problem == cancelledProblem ? "cancelled" : "failed";
    }

    var size = bytesToDescription(getFileBytes(outputPath));
    var notes = joinNotes(step.note, writtenFileNotes(written, step));
    var note = notes != "" ? " (" + notes + ")" : "";
    markItem(item, label + ": " + fileNameOf(outputPath) + ", " + size + note, "written");
    echo(label + ": " + item.path + " -> " + outputPath + " (" + size + ")" + note);
    return "written";
}

function conversionSummary(label, written, count, cancelled)
{
    var summary = label + ": " + written + " of " + countOf(count, "file", "files") + " written to " + folders.output;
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
        step.source = info;

        if (conversion.keeps == "audio")
        {
            learnSourceAudio(item, info, step);

            if (isCanceled())
            {
                markNotConverted(item, label, cancelledProblem);
                cancelled = true;
                break;
            }
        }

        var sourceLength = step.duration;
        var outputPath = uniqueOutputFile(folders.output, stemOf(fileNameOf(item.path)) + conversion.suffix, conversion.extension);
        var args = conversionArguments(item, info, outputPath, step);
        step.lengthFromPictures = conversion.keeps != "audio" && step.duration == sourceLength;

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
