// Outside tools. ffmpeg runs through "cmd" with an argument list (never a
// shell), never overwrites a file ("-n"), and reports its progress on its
// standard output ("-progress pipe:1"), which cmd_callback turns into the bar.

// The Debian program each tool is and the installer recipe that registers it.
var toolSources = { "ffmpeg": { "path": "/usr/bin/ffmpeg", "package": "ffmpeg", "installer": "Install ffmpeg" } };

// Why a tool cannot run in this run, by name, once findTool has found it
// cannot: asked once only, and named the same way wherever it is needed.
var toolsUnavailable = {};

// The reason findTool gave for a tool it could not offer the run, or "".
function toolProblem(name)
{
    return typeof toolsUnavailable[name] == "string" ? toolsUnavailable[name] : "";
}

// The allowed tool's path, or "" when it cannot run: not allowed (its offer
// declined) or not installed, which toolProblem names then. A tool missing
// from the allowed apps is offered its installer's step right here:
// registering the Debian program at its fixed place, which the allow-list
// and its fingerprint guard from then on.
function findTool(name)
{
    var path = getAllowedApps(name);

    if (typeof path == "string" && path != "" && fileExists(path))
        return path;

    if (toolProblem(name) != "")
        return "";

    var source = toolSources[name];
    var installer = "the installer recipe for " + name;
    var debianPath = "";

    if (typeof source == "object")
    {
        installer = "\"" + source.installer + "\"";
        debianPath = source.path;
    }

    var problem = name + " is not installed";
    var advice = problem + ": run the recipe " + installer + " from the cookbook";

    if (debianPath != "" && fileExists(debianPath))
    {
        var answer = dialog(header.title, "", "",
                            getFormDialog(name + " is not among the allowed apps yet, so this recipe cannot run it.\n\n"
                                          + "Install it now? This does what the recipe " + installer + " does: it allows "
                                          + debianPath + ".", "Install " + name, "Cancel", 450));

        // A stop closes the offer: that is no answer, and the run ends as cancelled.
        if (isCanceled())
            return "";

        if (typeof answer == "object" && answer.returns == 1)
        {
            if (setAllowedApps(name, debianPath) == 1)
            {
                echo(name + " was added to the allowed apps: " + debianPath);
                return debianPath;
            }

            problem = name + " is not allowed";
            advice = problem + ": " + debianPath + " could not be added to the allowed apps";
        }
        else
        {
            problem = name + " is not allowed";
            advice = problem + ": " + debianPath + " is installed, but this run was not allowed to use it;"
                     + " the recipe " + installer + " allows it";
        }
    }
    else if (typeof source == "object")
    {
        advice = problem + ": install the Debian package \"" + source["package"] + "\" (apt-get install "
                 + source["package"] + "), then run the recipe " + installer;
    }

    toolsUnavailable[name] = problem;
    setMainMessage(advice);
    echo(header.title + ": " + advice);
    return "";
}

// What the running tool reports, and the share of the bar it moves.
var toolRun = { "duration": 0, "from": -1, "to": -1, "pending": "" };

function secondsFromTimestamp(text)
{
    var parts = text.split(":");
    var seconds = 0;

    for (var i = 0; i < parts.length; i++)
        seconds = seconds * 60 + parseFloat(parts[i]);

    return seconds;
}

// Called by "cmd" once a second with the tool's newest output. Lines may be
// cut between two calls, so the unfinished last line waits for the next one.
function cmd_callback(tool, chunk)
{
    var lines = (toolRun.pending + chunk).split("\n");
    toolRun.pending = lines[lines.length - 1];

    for (var i = 0; i < lines.length - 1; i++)
    {
        var line = lines[i];

        if (line.indexOf("out_time_us=") == 0 && toolRun.from >= 0 && toolRun.duration > 0)
        {
            var value = line.substring(12, line.length);

            if (value != "N/A" && parseFloat(value) >= 0)
            {
                var done = Math.min(parseFloat(value) / 1000000 / toolRun.duration, 1);
                showProgress(toolRun.from + (toolRun.to - toolRun.from) * done);
            }
        }
    }

    return { "terminate": isCanceled() ? 1 : 0 };
}

// Runs ffmpeg with the arguments and moves the bar from progressFrom to
// progressTo as its output time nears durationSeconds (a negative
// progressFrom shows nothing). ffmpeg writes its errors only, unless
// logLevel names another of its levels. Returns { ok, cancelled, output }:
// ok only when ffmpeg reported its end and the run was not cancelled.
function runFfmpeg(args, durationSeconds, progressFrom, progressTo, logLevel)
{
    if (isCanceled())
        return { "ok": false, "cancelled": true, "output": "" };

    var tool = findTool("ffmpeg");

    if (tool == "")
        return { "ok": false, "cancelled": isCanceled(), "output": isCanceled() ? "cancelled" : toolProblem("ffmpeg") };

    toolRun = { "duration": durationSeconds, "from": typeof progressFrom == "number" ? progressFrom : -1,
                "to": typeof progressTo == "number" ? progressTo : -1, "pending": "" };

    var fullArgs = ["-hide_banner", "-nostdin", "-nostats", "-n", "-loglevel", typeof logLevel == "string" ? logLevel : "error",
                    "-progress", "pipe:1"];

    for (var i = 0; i < args.length; i++)
        fullArgs.push(args[i]);

    var output = cmd("ffmpeg", fullArgs);
    var cancelled = isCanceled();

    if (typeof output != "string")
        return { "ok": false, "cancelled": cancelled, "output": "ffmpeg did not run" };

    if (!cancelled)
        showProgress(toolRun.to);

    return { "ok": !cancelled && output.indexOf("progress=end") >= 0, "cancelled": cancelled, "output": toolText(output) };
}

// A tool's output as the lines it wrote. "cmd" hands back output that is no
// UTF-8 (a tag in Latin-1, a binary comment that ffmpeg prints) as one line
// with every byte but printable ASCII written as an escape, its line breaks
// too; those escapes are undone here, a byte of another text becoming the
// character of its code. Output with a line break of its own is as written.
function toolText(output)
{
    if (output.indexOf("\n") >= 0 || output.indexOf("\\") < 0)
        return output;

    // Every backslash opens an escape; the interpreter splits at one letter.
    var pieces = output.split("\\");
    var text = [pieces[0]];
    var letters = { "n": "\n", "r": "\r", "t": "\t" };

    for (var i = 1; i < pieces.length; i++)
    {
        var piece = pieces[i];

        // An escaped backslash: what follows the second one is plain text.
        if (piece == "")
        {
            text.push("\\");

            i++;

            if (i < pieces.length)
                text.push(pieces[i]);

            continue;
        }

        var letter = piece.charAt(0);
        var rest = piece.substring(1, piece.length);

        if (letter == "x")
        {
            text.push(String.fromCharCode(parseInt("0x" + rest.substring(0, 2))));
            rest = rest.substring(2, rest.length);

            // Two quotes part a hexadecimal escape from a digit after it.
            if (rest.indexOf("\"\"") == 0)
                rest = rest.substring(2, rest.length);
        }
        else
        {
            text.push(typeof letters[letter] == "string" ? letters[letter] : letter);
        }

        text.push(rest);
    }

    return text.join("");
}

// After a failed run: removes what ffmpeg left at outputPath, unless the run
// failed because the name was taken meanwhile ("-n"), as that file is not ours.
function removeUnfinished(outputPath, run)
{
    if (fileExists(outputPath) && run.output.indexOf("already exists") < 0)
        deleteFile(outputPath);
}

// The first error line ffmpeg wrote (its progress lines are key=value).
function ffmpegError(output)
{
    var lines = output.split("\n");

    for (var i = 0; i < lines.length; i++)
    {
        var line = trimString(lines[i]);
        var equals = line.indexOf("=");

        if (line != "" && (equals <= 0 || line.substring(0, equals).indexOf(" ") >= 0))
            return line;
    }

    return "ffmpeg reported no result";
}

// What ffmpeg reads in a file: { duration (seconds, 0 when unknown), hasVideo,
// hasAudio, videoCodec, audioCodec, width, height, and of the first audio
// stream sampleRate (whole hertz), channelLayout (ffmpeg's name: "mono",
// "5.1", "6 channels", …) and channels (0 when the name does not tell),
// sampleBits and floatSamples (how a lossless codec stores its samples;
// sampleBits 0 for a lossy one, whose decoder's format says nothing of the
// file), and monoTracks: how many audio streams are mono, and audioKbps: the
// first audio stream's bit rate in kbit/s, 0 when ffmpeg names none }, or false
// when ffmpeg could not run or the run's stop cut it short (what it wrote
// by then says nothing of the file). A cover picture in an audio file is
// no video.
function probeMedia(path)
{
    if (findTool("ffmpeg") == "")
        return false;

    var output = cmd("ffmpeg", ["-hide_banner", "-nostdin", "-i", path]);

    if (typeof output != "string" || isCanceled())
        return false;

    output = toolText(output);
    var info = { "duration": 0, "hasVideo": false, "hasAudio": false, "videoCodec": "", "audioCodec": "",
                 "width": 0, "height": 0, "sampleRate": 0, "channelLayout": "", "channels": 0, "monoTracks": 0,
                 "audioKbps": 0, "sampleBits": 0, "floatSamples": false };
    var lines = output.split("\n");

    for (var i = 0; i < lines.length; i++)
    {
        var line = trimString(lines[i]);

        if (line.indexOf("Duration: ") == 0 && line.indexOf("Duration: N/A") != 0)
            info.duration = secondsFromTimestamp(line.substring(10, line.indexOf(",")));

        if (line.indexOf("Stream #") != 0)
            continue;

        var video = line.indexOf(": Video: ");
        var audio = line.indexOf(": Audio: ");

        if (video > 0 && !info.hasVideo && line.indexOf("(attached pic)") < 0)
        {
            var videoParts = streamParts(line.substring(video + 9, line.length));
            info.hasVideo = true;
            info.videoCodec = videoParts[0].split(" ")[0];

            for (var v = 1; v < videoParts.length; v++)
            {
                var size = videoParts[v].split(" ")[0].split("x");

                if (info.width == 0 && size.length == 2 && parseFloat(size[0]) > 0 && parseFloat(size[1]) > 0)
                {
                    info.width = parseFloat(size[0]);
                    info.height = parseFloat(size[1]);
                }
            }
        }

        if (audio > 0)
        {
            var audioParts = streamParts(line.substring(audio + 9, line.length));
            var layout = audioParts.length > 2 ? audioParts[2] : "";

            if (layout == "mono")
                info.monoTracks++;

            if (info.hasAudio)
                continue;

            info.hasAudio = true;
            info.audioCodec = audioParts[0].split(" ")[0];
            info.channelLayout = layout;
            info.channels = channelsOfLayout(layout);

            if (audioParts.length > 1 && audioParts[1].indexOf(" Hz") > 0)
                info.sampleRate = Math.round(parseFloat(audioParts[1]));

            for (var p = 3; p < audioParts.length; p++)
                if (info.audioKbps == 0 && audioParts[p].indexOf(" kb/s") > 0 && parseFloat(audioParts[p]) > 0)
                    info.audioKbps = Math.round(parseFloat(audioParts[p]));

            if (isLosslessCodec(info.audioCodec))
            {
                for (var q = 2; q < audioParts.length && info.sampleBits == 0; q++)
                {
                    var format = sampleFormatOf(audioParts[q]);
                    info.sampleBits = format.bits;
                    info.floatSamples = format.floating;
                }
            }
        }
    }

    return info;
}

function isLosslessCodec(codec)
{
    return codec.indexOf("pcm_") == 0 || ["flac", "alac", "wavpack", "tta", "truehd", "mlp"].indexOf(codec) >= 0;
}

// ffmpeg's sample format ("s16", "s32 (24 bit)", "flt", "dblp", …) as
// { bits, floating }; bits 0 when the text is none.
function sampleFormatOf(text)
{
    var names = ["u8", "s16", "s32", "s64", "flt", "dbl"];
    var widths = [8, 16, 32, 64, 32, 64];
    var name = text.split(" ")[0];

    if (name.length > 1 && name.charAt(name.length - 1) == "p")
        name = name.substring(0, name.length - 1);

    var at = names.indexOf(name);

    if (at < 0)
        return { "bits": 0, "floating": false };

    var bits = widths[at];
    var held = text.indexOf("(");

    // Integers held in a wider word: "s32 (24 bit)" stores 24 bits.
    if (held > 0 && text.indexOf(" bit)") > held && parseInt(text.substring(held + 1, text.length)) > 0)
        bits = parseInt(text.substring(held + 1, text.length));

    return { "bits": bits, "floating": name == "flt" || name == "dbl" };
}

// The comma-separated parts of ffmpeg's stream description, trimmed (the
// interpreter's split takes the first letter of its separator only).
function streamParts(description)
{
    var parts = description.split(",");

    for (var i = 0; i < parts.length; i++)
        parts[i] = trimString(parts[i]);

    return parts;
}

// How many channels an ffmpeg layout name holds: "mono", "stereo", "quad",
// "N channels", or N.M with M low-frequency channels ("5.1(side)" is 6).
function channelsOfLayout(layout)
{
    var named = { "mono": 1, "stereo": 2, "downmix": 2, "quad": 4, "quad(side)": 4, "hexagonal": 6, "octagonal": 8 };

    if (typeof named[layout] == "number")
        return named[layout];

    if (layout.indexOf(" channels") > 0)
        return parseInt(layout.substring(0, layout.indexOf(" ")));

    var numbers = layout.split("(")[0].split(".");

    if (numbers.length == 2 && parseInt(numbers[0]) > 0 && parseInt(numbers[1]) >= 0)
        return parseInt(numbers[0]) + parseInt(numbers[1]);

    return 0;
}

function mediaDuration(path)
{
    var info = probeMedia(path);
    return typeof info == "object" ? info.duration : 0;
}

// ffmpeg's arguments that pick a file's programme audio: its first audio
// stream, or where the channels come as mono tracks (spot MXF) the first
// two joined into the pair they are, not the left channel alone; then
// through the filters when a caller names them.
function programmeAudioArguments(info, filters)
{
    var more = typeof filters == "string" && filters != "";

    if (info.monoTracks >= 2)
        return ["-filter_complex", "[0:a:0][0:a:1]amerge=inputs=2" + (more ? "," + filters : "") + "[a]", "-map", "[a]"];

    return more ? ["-map", "0:a:0", "-af", filters] : ["-map", "0:a:0"];
}

// The programme audio of a video (or MXF) as a WAV in the temp folder, with
// the codec given (24-bit by default); "" when there is none, the run failed
// or was cancelled, and then nothing is left there. The caller deletes the
// file when done with it.
function extractProgrammeAudio(path, codec, progressFrom, progressTo)
{
    var info = probeMedia(path);

    if (typeof info != "object" || !info.hasAudio || !ensureFolder(folders.temp))
        return "";

    var target = uniqueOutputFile(folders.temp, stemOf(fileNameOf(path)) + " audio", "wav");
    var args = joinLists(joinLists(["-i", path], programmeAudioArguments(info)),
                         ["-vn", "-c:a", typeof codec == "string" ? codec : "pcm_s24le", target]);
    var run = runFfmpeg(args, info.duration, progressFrom, progressTo);

    if (!run.ok || !fileExists(target))
    {
        removeUnfinished(target, run);
        return "";
    }

    return target;
}
