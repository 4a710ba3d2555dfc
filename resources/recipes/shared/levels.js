// Measuring with the level engine, and copies brought to a level. A caller
// describes its target as a spec: { key, measure ("integrated" or
// "dialogue"), measureName, unit, target, tolerance, truePeak, and
// optionally loudTruePeak, maxShortTerm, maxSeconds, sampleRate, maxBytes }.

// The bar runs once from 0 to 100 and never back; the engine's progress
// fills the span set last.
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
