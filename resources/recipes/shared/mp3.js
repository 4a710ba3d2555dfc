// MP3 carries one or two channels. A programme with more is mixed down to
// stereo with the standard coefficients (centre and surrounds at -3 dB, the
// LFE left out) and brought back to the loudness it had, the limiter
// holding -1 dBTP, and the written file's note says so.

// Where each layout's channels stand in 5.1 (L R C LFE Ls Rs), the layout
// the level engine measures and the mix down starts from: a back centre
// goes to both surrounds at -3 dB, the sides and backs of 7.1 together.
var fivePointOneChannels = {
    "3.0": "FL=FL|FR=FR|FC=FC",
    "2.1": "FL=FL|FR=FR|LFE=LFE",
    "3.1": "FL=FL|FR=FR|FC=FC|LFE=LFE",
    "4.0": "FL=FL|FR=FR|FC=FC|BL=0.7071*BC|BR=0.7071*BC",
    "quad": "FL=FL|FR=FR|BL=BL|BR=BR",
    "quad(side)": "FL=FL|FR=FR|BL=SL|BR=SR",
    "4.1": "FL=FL|FR=FR|FC=FC|LFE=LFE|BL=0.7071*BC|BR=0.7071*BC",
    "5.0": "FL=FL|FR=FR|FC=FC|BL=BL|BR=BR",
    "5.0(side)": "FL=FL|FR=FR|FC=FC|BL=SL|BR=SR",
    "5.1": "FL=FL|FR=FR|FC=FC|LFE=LFE|BL=BL|BR=BR",
    "5.1(side)": "FL=FL|FR=FR|FC=FC|LFE=LFE|BL=SL|BR=SR",
    "7.1": "FL=FL|FR=FR|FC=FC|LFE=LFE|BL=BL+SL|BR=BR+SR"
};

var stereoFromFivePointOne = "pan=stereo|FL=FL+0.7071*FC+0.7071*BL|FR=FR+0.7071*FC+0.7071*BR";

// Runs one step of the mix down into a new file of the temp folder, named
// after the item; the file or "" (with reason.text set) when it failed.
function mixDownStep(item, args, name, duration, from, to, reason)
{
    var target = uniqueOutputFile(folders.temp, stemOf(fileNameOf(item.path)) + " " + name, "wav");
    var run = runFfmpeg(joinLists(args, ["-c:a", "pcm_f32le", target]), duration, from, to);

    if (!run.ok || !fileExists(target))
    {
        removeUnfinished(target, run);
        reason.text = run.cancelled ? "cancelled" : ffmpegError(run.output);
        return "";
    }

    temporaryFiles.push(target);
    return target;
}

// Below 32 kHz MP3 is MPEG-2 (or 2.5) layer III, whose bit rate stops at
// 160 kbit/s: such a source is written at 44.1 kHz, so that the file has
// the 320 kbit/s its name promises. 32, 44.1 and 48 kHz stay as they are;
// MP3 has no rate above 48 kHz, so a higher one is written at 48 kHz.
var mp3LowestFullRate = 32000;
var mp3ResampledRate = 44100;
var mp3HighestRate = 48000;

// ffmpeg's arguments that write the item's programme audio as MP3 320 kbit/s
// into outputPath, keeping its tags; a text says why it cannot be.
function mp3Arguments(item, info, outputPath, step)
{
    var encode = ["-c:a", "libmp3lame", "-b:a", "320k", outputPath];

    if (info.sampleRate > 0 && info.sampleRate < mp3LowestFullRate)
    {
        encode = joinLists(["-ar", "" + mp3ResampledRate], encode);
        step.note = "resampled from " + info.sampleRate + " Hz to " + mp3ResampledRate + " Hz for 320 kbit/s";
        step.sampleRate = mp3ResampledRate;
    }
    else if (info.sampleRate > mp3HighestRate)
    {
        encode = joinLists(["-ar", "" + mp3HighestRate], encode);
        step.note = "resampled from " + info.sampleRate + " Hz to " + mp3HighestRate + " Hz: MP3 has no higher rate";
        step.sampleRate = mp3HighestRate;
    }

    if (info.channels <= 2 || info.monoTracks >= 2)
        return joinLists(joinLists(["-i", item.path], programmeAudioArguments(info)), joinLists(["-vn"], encode));

    var layout = info.channelLayout;

    if (typeof fivePointOneChannels[layout] != "string")
        return "MP3 carries two channels at most, and " + layout + " has no standard mix down to stereo here";

    if (!ensureFolder(folders.temp))
        return "the temp folder " + folders.temp + " could not be made";

    var share = step.to - step.from;
    var reason = { "text": "" };
    var surround = mixDownStep(item, ["-i", item.path, "-map", "0:a:0", "-vn", "-af", "pan=5.1|" + fivePointOneChannels[layout]],
                               "5.1", info.duration, step.from, step.from + 0.2 * share, reason);

    if (surround == "")
        return reason.text;

    var spec = { "key": "mp3", "measure": "integrated", "measureName": "integrated", "unit": "LUFS", "target": -23,
                 "tolerance": 0.1, "truePeak": -1 };
    setProgressSpan(step.from + 0.2 * share, step.from + 0.3 * share);
    var programme = measureAudio(surround, spec);

    if (typeof programme.error == "string")
        return programme.error == cancelledError ? cancelledError : "the " + layout + " audio could not be measured: " + programme.error;

    var mix = mixDownStep(item, ["-i", surround, "-af", stereoFromFivePointOne], "stereo", info.duration,
                          step.from + 0.3 * share, step.from + 0.45 * share, reason);

    if (mix == "")
        return reason.text;

    var note = (step.note != "" ? step.note + "; " : "") + layout + " mixed down to stereo with the standard coefficients";
    var source = mix;

    if (!programme.silent && isMeasured(programme.integrated))
    {
        setProgressSpan(step.from + 0.45 * share, step.from + 0.55 * share);
        var mixed = measureAudio(mix, spec);

        if (typeof mixed.error == "string")
            return mixed.error == cancelledError ? cancelledError : "the stereo mix could not be measured: " + mixed.error;

        spec.target = programme.integrated;
        source = uniqueOutputFile(folders.temp, stemOf(fileNameOf(item.path)) + " levelled", "wav");
        setProgressSpan(step.from + 0.55 * share, step.from + 0.75 * share);
        var levelled = writeLevelledAudio(mix, source, mixed, spec);

        if (typeof levelled.error == "string")
            return levelled.error == cancelledError ? cancelledError : "the stereo mix could not be levelled: " + levelled.error;

        temporaryFiles.push(source);
        var reached = levelled.m.integrated;
        var wanted = formatNumber(programme.integrated, 1) + " LUFS";

        if (Math.abs(reached - programme.integrated) <= spec.tolerance)
            note = note + " at the source's loudness, " + wanted;
        else
            note = note + ", at " + formatLufs(reached, false) + ": " + formatNumber(programme.integrated - reached, 1)
                   + " LU below the source's " + wanted + " with the true peak held at -1 dBTP";
    }

    step.note = note;
    step.from = step.from + 0.75 * share;
    return joinLists(["-i", source, "-i", item.path, "-map", "0:a:0", "-map_metadata", "1"], encode);
}
