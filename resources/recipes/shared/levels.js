// Measuring with the level engine, and copies brought to a level. A caller
// describes its delivery target as an object: { key, measure ("integrated" or
// "dialogue"), measureName, unit, target, tolerance, truePeak, and
// optionally loudTruePeak, maxShortTerm, maxSeconds, sampleRate, maxBytes }.

// The engine's progress fills the span of the bar set last. It reports after
// every 1,024 frames, dozens of times a second of audio, and the
// interpreter's work for them all came to a seventh of the meter's: a report
// moves the bar only once the file is another thousandth done (far less than
// a pixel), and always at a file's start (0) and end (1).
var engineProgressNext = 0;

function LevelFileAnalyse_Progress(path, value)
{
    if (value > 0 && value < 1 && value < engineProgressNext)
        return;

    engineProgressNext = value + 0.001;
    showProgress(progressBase + progressShare * Math.min(value, 1));
}

function LevelFileProcess_Progress(path, value) { LevelFileAnalyse_Progress(path, value); }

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

// What the engine says of a call that the run's stop ended (Cancel, quit):
// that file was neither unreadable nor written, and the run ends there.
var cancelledError = "cancelled";

// The engine's reason for a call that gave no result, "cancelled" whenever
// the run was stopped, else fallback when it gave none.
function engineError(options, fallback)
{
    if (isCanceled())
        return cancelledError;

    return typeof options.error == "string" && options.error != "" ? options.error : fallback;
}

// Files the level engine reads itself; everything else has its audio
// extracted with ffmpeg first.
var engineExtensions = ["wav", "bwf", "aif", "aiff", "flac", "ogg", "mp3"];
// Of those, the ones the engine can also write.
var writableExtensions = ["wav", "bwf", "aif", "aiff", "flac", "ogg"];

function isEngineReadable(path) { return engineExtensions.indexOf(extensionOf(fileNameOf(path))) >= 0; }

// What the engine found of the file it read, as the user is to read it:
// its "warning" (audio that ends before its header says, a cut file), each
// part without the file's name it opens with (the row and the line name the
// file already). Its words on its own gain are left out: these recipes
// never apply that gain, and they name silence and missing dialogue in
// their own words. "" when it found nothing.
var engineGainWarnings = ["nothing measured to adjust to: gain 0 dB", "no RMS measurement: gain 0 dB"];

function engineWarning(result, path)
{
    if (typeof result != "object" || typeof result.warning != "string")
        return "";

    var prefix = "\"" + fileNameOf(path) + "\" is ";
    var parts = result.warning.split(";");
    var kept = [];

    for (var i = 0; i < parts.length; i++)
    {
        var part = trimString(parts[i]);

        if (part == "" || engineGainWarnings.indexOf(part) >= 0)
            continue;

        kept.push(part.indexOf(prefix) == 0 ? part.substring(prefix.length, part.length) : part);
    }

    return kept.join("; ");
}

// Where the engine's reading ended, in seconds, when its warning says the
// audio is cut short there ("cut short after 20.0 s"); -1 when it names no
// such place.
function engineEndSeconds(warning)
{
    var marker = "cut short after ";
    var at = warning.indexOf(marker);
    return at >= 0 ? parseFloat(warning.substring(at + marker.length, warning.length)) : -1;
}

// The warning's place at the end of a row or a line: "; " and the warning.
function warningSuffix(m)
{
    return typeof m.warning == "string" && m.warning != "" ? "; " + m.warning : "";
}

// Two notes as one, either of them possibly empty.
function joinNotes(first, second)
{
    if (first == "")
        return second;

    return second == "" ? first : first + "; " + second;
}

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

// Measures one audio file as its delivery figures ask. Returns the
// measurement, or { error } with the engine's own reason when it reads no
// audio there.
function measureAudio(audioPath, spec)
{
    var dialogue = spec.measure == "dialogue";
    var options = analyseOptions(spec, dialogue);
    var r = levelFileAnalyse(audioPath, options);

    if (typeof r != "object")
        return { "error": engineError(options, "no readable audio") };

    // Nothing above the absolute gate of -70 LUFS: no loudness to speak of.
    var m = { "audio": audioPath, "integrated": r.LUFS, "loudness": r.LUFS, "lra": r.LRA, "truePeak": r.TruePeak,
              "maxMomentary": r.Max_M_FS, "maxShortTerm": r.Max_S_FS, "noDialogue": false,
              "silent": !(isMeasured(r.Max_M_FS) && r.Max_M_FS >= -70), "warning": engineWarning(r, audioPath) };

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

// Adds what a platform may limit besides the level: the file's size, and
// its length and sample rate where the delivery target limits them. A
// stop that cuts that look short leaves m.error "cancelled": the figures
// are not known then, not wrong.
function describeFile(m, path, spec)
{
    m.path = path;
    m.bytes = getFileBytes(path);

    if (typeof spec.maxSeconds == "number" || typeof spec.sampleRate == "number")
    {
        var info = probeMedia(path);

        if (typeof info != "object" && isCanceled())
            m.error = cancelledError;

        m.seconds = typeof info == "object" ? info.duration : 0;
        m.sampleRate = typeof info == "object" ? Math.round(info.sampleRate) : 0;
    }

    return m;
}

// Measures an item: audio files directly, anything else (video, MXF)
// through a WAV of its audio in the temp folder, which the caller removes
// when done with the measurement (m.audio). Returns the measurement or
// { "error": text }, with nothing left in the temp folder then.
function measureItem(path, spec)
{
    var audio = path;

    if (!isEngineReadable(path))
    {
        audio = extractProgrammeAudio(path);

        if (audio == "")
        {
            if (isCanceled())
                return { "error": cancelledError };

            return { "error": toolProblem("ffmpeg") != "" ? toolProblem("ffmpeg") : "no audio could be extracted" };
        }
    }

    var m = measureAudio(audio, spec);

    if (typeof m.error == "string")
    {
        if (audio != path)
            deleteFile(audio);

        return m;
    }

    return describeFile(m, path, spec);
}

// How close to the target a levelled copy is brought, in LU.
var levelAim = 0.1;

// Writes source at the delivery target's level into target and measures what was
// written. The limiter holds the ceiling and takes loudness with it, so a
// copy that falls short is made again from the source with more gain: what
// it lacks, scaled by how much of the last gain step reached the loudness.
// A copy whose true peak overshoots is made again with the ceiling lowered
// by the overshoot. At most five passes, and no more once a pass no longer
// brings the level closer. Returns { m (the last copy's measurement),
// ceiling, options (the engine's options that wrote it: "AdjustLevel_NoLimit",
// "NeedLimiting", "LimitThresholddB") } or { error }, leaving nothing at
// target then.
function writeLevelledAudio(source, target, m, spec)
{
    var ceiling = truePeakCeiling(spec, spec.target);
    // Where a louder master must keep more headroom, the copy stays just
    // below the target rather than a rounding above it.
    var aimAt = typeof spec.loudTruePeak == "number" ? spec.target - levelAim / 2 : spec.target;
    var gain = aimAt - m.loudness;
    var limit = ceiling;
    var copy = false;
    var share = 1;
    var lastGain = gain;
    var used = {};
    var span = { "base": progressBase, "share": progressShare };

    for (var pass = 0; pass < 5; pass++)
    {
        var options = { "AdjustLevel_NoLimit": gain, "NeedLimiting": m.truePeak + gain > limit, "LimitThresholddB": limit };
        narrowToPass(span, pass, 0, 0.7);
        var result = levelFileProcess(source, target, options);
        used = options;

        if (typeof result != "object" || typeof result.error == "string" || !fileExists(target))
        {
            if (fileExists(target))
                deleteFile(target);

            return { "error": typeof result == "object" && typeof result.error == "string" ? result.error
                                                                                            : engineError(options, "the copy was not written") };
        }

        narrowToPass(span, pass, 0.7, 1);
        var measured = measureAudio(target, spec);

        if (typeof measured.error == "string")
        {
            deleteFile(target);
            return { "error": measured.error == cancelledError ? cancelledError
                                                               : "the written copy could not be measured: " + measured.error };
        }

        if (copy !== false && gain != lastGain)
            share = Math.max(0.25, Math.min(1, (measured.loudness - copy.loudness) / (gain - lastGain)));

        var missing = aimAt - measured.loudness;
        var overshoot = measured.truePeak - ceiling;
        var stalled = copy !== false && overshoot <= 0
                      && Math.abs(missing) > Math.abs(aimAt - copy.loudness) - 0.05;
        copy = measured;
        lastGain = gain;

        if (!isMeasured(measured.loudness) || !isMeasured(measured.truePeak) || stalled
            || (overshoot <= 0 && Math.abs(missing) <= levelAim / 2))
            break;

        if (overshoot > 0)
            limit = limit - overshoot - 0.1;

        gain = gain + missing / share;
    }

    progressBase = span.base;
    progressShare = span.share;
    return { "m": copy, "ceiling": ceiling, "options": used };
}

// Writes the corrected copy of a measured item into the output folder as
// stem.<extension>, under a name still free: audio files in their own format
// where the engine writes it (MP3 as FLAC, or WAV without ffmpeg), video as
// a WAV of its audio. Returns what writeLevelledAudio does, with file, note
// (this recipe's and the engine's, such as the depth it wrote) and the
// figures describeFile adds to m, or { error }. A copy holds what its source
// held: the source's warning is the copy's too, unless the copy comes from
// ffmpeg's decode and that lasts past where the engine stopped reading.
function writeCorrectedCopy(m, spec, outputFolder, stem)
{
    var name = fileNameOf(m.path);
    var extension = extensionOf(name);
    var note = "";
    var source = m.audio;
    var heldByCopy = m.warning;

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
        var run = decoded != "" ? runFfmpeg(["-i", m.path, "-vn", "-c:a", "pcm_s24le", decoded], 0) : { "ok": false, "output": "" };

        if (run.ok && fileExists(decoded))
        {
            source = decoded;
            temporaryFiles.push(decoded);
            var end = engineEndSeconds(m.warning);

            if (end >= 0 && mediaDuration(decoded) > end + 0.5)
                heldByCopy = "";

            note = "FLAC copy: " + toUpperCase(extension) + " cannot be written";
            extension = "flac";
        }
        else
        {
            if (decoded != "")
                removeUnfinished(decoded, run);

            note = "WAV copy: " + toUpperCase(extension) + " cannot be written";
            extension = "wav";
        }
    }

    var target = uniqueOutputFile(outputFolder, stem, extension);
    var levelled = writeLevelledAudio(source, target, m, spec);

    if (typeof levelled.error == "string")
        return levelled;

    levelled.file = target;
    levelled.m = describeFile(levelled.m, target, spec);
    levelled.note = joinNotes(note, typeof levelled.options.note == "string" ? levelled.options.note : "");

    if (levelled.m.warning == "")
        levelled.m.warning = heldByCopy;

    // A copy whose check the stop cut short is not known to be right.
    if (typeof levelled.m.error == "string")
    {
        deleteFile(target);
        return { "error": levelled.m.error };
    }

    return levelled;
}
