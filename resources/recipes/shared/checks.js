// Verdicts, figures and corrected copies for the delivery checks. A recipe
// sets "checkSpec" (its targets) and calls runDeliveryCheck() from main.

// The bar runs once from 0 to 100: measuring takes the first half, the
// corrected copies the second; a run without copies jumps to 100 at its end.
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

function LevelFileAnalyse_Progress(path, value) { showProgress(progressBase + progressShare * Math.min(value, 1)); }
function LevelFileProcess_Progress(path, value) { showProgress(progressBase + progressShare * Math.min(value, 1)); }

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

// The engine reports -999 (or an infinity, or not a number) where it has no
// value: such a figure is not measured, never a number to show.
function isMeasured(value)
{
    return typeof value == "number" && value == value && value > -900 && value < 1e300;
}

function formatLevel(value, unit, silent)
{
    if (silent)
        return "silence";

    return isMeasured(value) ? formatNumber(value, 1) + " " + unit : "not measured";
}

function formatLufs(value, silent) { return formatLevel(value, "LUFS", silent); }
function formatDb(value, silent) { return formatLevel(value, "dBTP", silent); }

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

// Files the level engine reads itself; everything else has its audio
// extracted with ffmpeg first.
var engineExtensions = ["wav", "bwf", "aif", "aiff", "flac", "ogg", "mp3"];
// Of those, the ones the engine can also write.
var writableExtensions = ["wav", "bwf", "aif", "aiff", "flac", "ogg"];

function isEngineReadable(path) { return engineExtensions.indexOf(extensionOf(fileNameOf(path))) >= 0; }

// The ceiling that applies to a measured loudness: some platforms ask for
// more headroom when a master is louder than their target.
function truePeakCeiling(spec, loudness)
{
    if (typeof spec.loudTruePeak == "number" && isMeasured(loudness) && loudness > spec.target)
        return spec.loudTruePeak;

    return spec.truePeak;
}

// Every criterion a measurement fails, in words; an empty list passes.
// levelOnly leaves out what a corrected copy cannot change (length, rate, size).
function failedCriteria(m, spec, levelOnly)
{
    var failed = [];

    if (m.silent)
        return ["silence"];

    if (!isMeasured(m.loudness))
        failed.push(spec.measureName + " not measured");
    else if (m.loudness < spec.target - spec.tolerance)
        failed.push("too quiet");
    else if (m.loudness > spec.target + spec.tolerance)
        failed.push("too loud");

    var ceiling = truePeakCeiling(spec, m.loudness);

    if (!isMeasured(m.truePeak))
        failed.push("true peak not measured");
    else if (m.truePeak > ceiling)
        failed.push("true peak above " + ceiling + " dBTP");

    if (typeof spec.maxShortTerm == "number")
    {
        if (!isMeasured(m.maxShortTerm))
            failed.push("short-term loudness not measured");
        else if (m.maxShortTerm > spec.maxShortTerm)
            failed.push("short-term loudness above " + spec.maxShortTerm + " LUFS");
    }

    if (levelOnly)
        return failed;

    if (typeof spec.maxSeconds == "number" && !(m.seconds <= spec.maxSeconds))
        failed.push(m.seconds > 0 ? "longer than " + spec.maxSeconds + " s" : "length not known");

    if (typeof spec.sampleRate == "number" && m.sampleRate != spec.sampleRate)
        failed.push(m.sampleRate > 0 ? "sample rate " + m.sampleRate + " Hz instead of " + spec.sampleRate + " Hz"
                                     : "sample rate not known");

    if (typeof spec.maxBytes == "number" && m.bytes > spec.maxBytes)
        failed.push("file larger than " + spec.maxBytes + " bytes");

    return failed;
}

// { passed, failed (list), text }: "within target" or every failed criterion.
function verdictFor(m, spec, levelOnly)
{
    var failed = failedCriteria(m, spec, levelOnly);
    return { "passed": failed.length == 0, "failed": failed,
             "text": failed.length == 0 ? "within target" : failed.join(", ") };
}

// Only the level can be corrected; length, rate and size cannot.
function levelCanBeCorrected(m, spec)
{
    if (m.silent || !isMeasured(m.loudness) || !isMeasured(m.truePeak))
        return false;

    return Math.abs(m.loudness - spec.target) > spec.tolerance || m.truePeak > truePeakCeiling(spec, m.loudness);
}

function figuresText(m, spec)
{
    var text = spec.measureName + " " + formatLevel(m.loudness, spec.unit, m.silent)
               + (spec.measureName != "integrated" ? ", integrated " + formatLufs(m.integrated, m.silent) : "")
               + ", loudness range " + (isMeasured(m.lra) && !m.silent ? formatNumber(m.lra, 1) + " LU" : "not measured")
               + ", true peak " + formatDb(m.truePeak, m.silent)
               + ", max momentary " + formatLufs(m.maxMomentary, m.silent)
               + ", max short-term " + formatLufs(m.maxShortTerm, m.silent);

    if (m.noDialogue)
        text = text + " (no dialogue found: measured over the whole programme)";

    if (typeof spec.maxSeconds == "number")
        text = text + ", length " + (m.seconds > 0 ? formatNumber(m.seconds, 2) + " s" : "not known")
               + ", sample rate " + (m.sampleRate > 0 ? m.sampleRate + " Hz" : "not known")
               + ", size " + m.bytes + " bytes";

    return text;
}

function analyseOptions(spec, dialogueGate)
{
    return { "AdjustTargetType": dialogueGate ? "LUFS_Dialog" : "LUFS", "AdjustTargetLevel": spec.target,
             "DialogGate": dialogueGate };
}

// Measures one audio file as its delivery figures ask; false when the engine reads no audio.
function measureAudio(audioPath, spec)
{
    var dialogue = spec.measure == "dialogue";
    var r = levelFileAnalyse(audioPath, analyseOptions(spec, dialogue));

    if (typeof r != "object")
        return false;

    // Nothing above the absolute gate of -70 LUFS: no loudness to speak of.
    var m = { "audio": audioPath, "integrated": r.LUFS, "loudness": r.LUFS, "lra": r.LRA, "truePeak": r.TruePeak,
              "maxMomentary": r.Max_M_FS, "maxShortTerm": r.Max_S_FS, "noDialogue": false,
              "silent": !(isMeasured(r.Max_M_FS) && r.Max_M_FS >= -70) };

    // A programme without speech has no dialogue level: the whole
    // programme's loudness is the figure then, and the message says so.
    if (dialogue)
    {
        if (isMeasured(r.LUFS_Dialog) && r.Dialog_percentage >= 10)
            m.loudness = r.LUFS_Dialog;
        else
            m.noDialogue = !m.silent;
    }

    return m;
}

// How many of a file's audio streams are mono tracks, from ffmpeg's description.
function monoAudioTracks(path)
{
    var output = findTool("ffmpeg") != "" ? cmd("ffmpeg", ["-hide_banner", "-nostdin", "-i", path]) : false;
    var count = 0;

    if (typeof output != "string")
        return 0;

    var lines = output.split("\n");

    for (var i = 0; i < lines.length; i++)
        if (lines[i].indexOf("Stream #") >= 0 && lines[i].indexOf(": Audio: ") > 0 && lines[i].indexOf(" mono") > 0)
            count++;

    return count;
}

// The programme's audio as a WAV in the temp folder. Spot MXF files carry
// their channels as mono tracks: the first two are measured as the pair
// they are, not the left channel alone.
function extractProgrammeAudio(path)
{
    if (monoAudioTracks(path) < 2)
        return extractAudioForMeasuring(path);

    if (!ensureFolder(folders.temp))
        return "";

    var target = uniqueOutputFile(folders.temp, stemOf(fileNameOf(path)) + " audio", "wav");
    var run = runFfmpeg(["-i", path, "-filter_complex", "[0:a:0][0:a:1]amerge=inputs=2[a]", "-map", "[a]", "-vn",
                         "-c:a", "pcm_s24le", target], mediaDuration(path));
    return run.ok && fileExists(target) ? target : "";
}

// Measures an item: audio files directly, anything else (video, MXF)
// through a WAV of its audio in the temp folder. Returns the measurement or
// { "error": text }.
function measureItem(path, spec)
{
    var audio = path;

    if (!isEngineReadable(path))
    {
        audio = extractProgrammeAudio(path);

        if (audio == "")
            return { "error": "no audio could be extracted" };
    }

    var m = measureAudio(audio, spec);

    if (m === false)
        return { "error": "no readable audio" };

    m.path = path;
    m.bytes = getFileBytes(path);

    // Length and rate matter only where a platform limits them.
    if (typeof spec.maxSeconds == "number" || typeof spec.sampleRate == "number")
    {
        var info = probeMedia(path);
        m.seconds = typeof info == "object" ? info.duration : 0;
        m.sampleRate = typeof info == "object" ? Math.round(info.sampleRate) : 0;
    }

    return m;
}

// The gain that brings a measurement to the target, as the engine's
// processing call takes it, and whether the limiter must hold the ceiling.
function correctionFor(m, spec, ceiling)
{
    var gain = spec.target - m.loudness;
    return { "AdjustLevel_NoLimit": gain, "NeedLimiting": m.truePeak + gain > ceiling, "LimitThresholddB": ceiling };
}

// Writes the corrected copy of a measured item into the output folder and
// measures what was written: the limiter holds sample peaks, so the copy's
// true peak is checked and the ceiling lowered by any overshoot (three
// tries). Returns { file, m (the copy's measurement), note } or { error }.
function writeCorrectedCopy(m, spec, outputFolder)
{
    var name = fileNameOf(m.path);
    var extension = extensionOf(name);
    var note = "";
    var source = m.audio;

    if (m.audio != m.path)
    {
        extension = "wav";
        note = "the audio of the video, as WAV";
    }
    else if (writableExtensions.indexOf(extension) < 0)
    {
        // The engine reads MP3 as 32-bit floats, which its FLAC writer does
        // not take: a 24-bit WAV of the same audio is the source of the copy.
        var decoded = ensureFolder(folders.temp) ? uniqueOutputFile(folders.temp, stemOf(name) + " decoded", "wav") : "";
        var run = decoded != "" ? runFfmpeg(["-i", m.path, "-vn", "-c:a", "pcm_s24le", decoded], 0) : { "ok": false };

        if (run.ok && fileExists(decoded))
        {
            source = decoded;
            temporaryFiles.push(decoded);
            note = "FLAC copy: " + toUpperCase(extension) + " cannot be written";
            extension = "flac";
        }
        else
        {
            note = "WAV copy: " + toUpperCase(extension) + " cannot be written";
            extension = "wav";
        }
    }

    var target = uniqueOutputFile(outputFolder, stemOf(name) + " (" + spec.key + ")", extension);
    var ceiling = truePeakCeiling(spec, spec.target);
    var limit = ceiling;
    var copy = false;

    for (var attempt = 0; attempt < 3; attempt++)
    {
        var result = levelFileProcess(source, target, correctionFor(m, spec, limit));

        if (typeof result != "object" || typeof result.error == "string" || !fileExists(target))
            return { "error": typeof result == "object" && typeof result.error == "string" ? result.error : "the copy was not written" };

        copy = measureAudio(target, spec);

        if (copy === false)
            return { "error": "the written copy could not be read back" };

        if (!isMeasured(copy.truePeak) || copy.truePeak <= ceiling)
            break;

        limit = limit - (copy.truePeak - ceiling) - 0.1;
    }

    return { "file": target, "m": copy, "note": note, "ceiling": ceiling };
}

// A name in the folder that no file has yet: "name.ext", "name (2).ext", …
function uniqueOutputFile(folder, stem, extension)
{
    var candidate = folder + "/" + stem + "." + extension;

    for (var n = 2; fileExists(candidate); n++)
        candidate = folder + "/" + stem + " (" + n + ")." + extension;

    return candidate;
}

function askYesNo(question, yes, no)
{
    var r = dialog({ "header": { "type": "text", "label": header.title, "just": "l", "bounds": { "x": 5, "h": 30, "w": 450 } },
                     "question": { "type": "textedit", "readonly": true, "multiline": true, "wordwrap": true, "text": question, "bounds": { "x": 5, "h": 85, "w": 450 } },
                     "okay_button": { "type": "button", "is_okay": true, "label": yes, "bounds": { "x": 5, "w": 220 }, "returns": 1 },
                     "cancel_button": { "type": "button", "is_cancel": true, "label": no, "bounds": { "y": -1, "x": 235, "w": 220 }, "returns": 0 } });
    return typeof r == "object" && r.okay_button == 1;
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

// The whole delivery check: measure every item, mark it, sum up, and offer
// corrected copies of the items whose level is off.
function runDeliveryCheck(spec)
{
    var files = getFiles();
    var label = spec.label;

    if (files.length == 0)
    {
        setMainMessage("Add the files to check first");
        echo(label + ": no files to check");
        return;
    }

    setProgressSpan(0, 0);
    var passed = 0;
    var checked = 0;
    var fixable = [];
    var cancelled = false;

    for (var i = 0; i < files.length; i++)
    {
        if (isCanceled())
        {
            cancelled = true;
            break;
        }

        var item = files[i];
        setProgressSpan(50 * i / files.length, 50 * (i + 1) / files.length);
        setMainMessage("Checking " + fileNameOf(item.path));
        var m = measureItem(item.path, spec);

        if (typeof m.audio == "string" && m.audio != item.path)
            temporaryFiles.push(m.audio);

        if (typeof m.error == "string")
        {
            setFileStatus(item.path, item.index, "not measured: " + m.error);
            echo(label + ": " + item.path + ": not measured: " + m.error);
            continue;
        }

        var verdict = verdictFor(m, spec);
        checked++;

        if (verdict.passed)
            passed++;

        if (levelCanBeCorrected(m, spec))
        {
            m.index = item.index;
            fixable.push(m);
        }

        m.status = verdict.text + ": " + spec.measureName + " " + formatLevel(m.loudness, spec.unit, m.silent)
                   + ", TP " + formatDb(m.truePeak, m.silent);
        setFileStatus(item.path, item.index, m.status);
        echo(label + ": " + item.path + ": " + figuresText(m, spec) + ": " + verdict.text);
    }

    var summary = label + ": " + passed + " of " + checked + " files within target";

    if (checked < files.length && !cancelled)
        summary = summary + ", " + (files.length - checked) + " not measured";

    if (cancelled)
    {
        removeTemporaryFiles();
        echo(label + ": cancelled");
        setMainMessage(summary + " (cancelled)");
        return;
    }

    var written = 0;

    if (fixable.length > 0
        && askYesNo(fixable.length + " of " + checked + " files are outside the target. Write corrected copies at "
                    + spec.target + " " + spec.unit + " with a true peak of at most " + truePeakCeiling(spec, spec.target)
                    + " dBTP into the output folder?", "write copies", "no copies"))
    {
        var outputFolder = folders.output;

        if (!ensureFolder(outputFolder))
        {
            echo(label + ": the output folder " + outputFolder + " could not be made");
            fixable = [];
        }

        for (var j = 0; j < fixable.length; j++)
        {
            if (isCanceled())
            {
                echo(label + ": cancelled");
                summary = summary + " (cancelled)";
                break;
            }

            var f = fixable[j];
            setProgressSpan(50 + 50 * j / fixable.length, 50 + 50 * (j + 1) / fixable.length);
            setMainMessage("Writing a corrected copy of " + fileNameOf(f.path));
            var c = writeCorrectedCopy(f, spec, outputFolder);

            if (typeof c.error == "string")
            {
                echo(label + ": " + f.path + ": no corrected copy: " + c.error);
                continue;
            }

            written++;
            var copyVerdict = c.m.truePeak > c.ceiling ? "true peak still above " + c.ceiling + " dBTP" : verdictFor(c.m, spec, true).text;
            echo(label + ": " + f.path + " -> " + c.file + (c.note != "" ? " (" + c.note + ")" : "") + ": "
                 + spec.measureName + " " + formatLevel(c.m.loudness, spec.unit, c.m.silent)
                 + ", true peak " + formatDb(c.m.truePeak, c.m.silent) + ": " + copyVerdict);
            setFileStatus(f.path, f.index, f.status + "; corrected copy written"
                          + (c.note != "" ? " (" + c.note + ")" : ""));
        }

        summary = summary + "; " + written + " corrected " + (written == 1 ? "copy" : "copies") + " written to " + outputFolder;
    }

    removeTemporaryFiles();
    showProgress(100);
    setMainMessage(summary);
    echo(summary);
}

function onAbout()
{
    dialog(header.title, header.description + "\n\n" + header.instructions, "i", {});
}
