header={
	"title": "Trim black from video",
	"description": "Finds black at the start and at the end of each video (ffmpeg's blackdetect: at least 0.1 s with pixels below 10 % brightness) and writes a copy without it: H.264 (CRF 17) and AAC at 256 kbit/s in MP4. Black in the middle stays. Each written file is checked: video present, audio present when the source has audio, the trimmed length within half a second. Needs ffmpeg.",
	"instructions": "Add video files and press Run. A folder stands for the media files inside it and its sub-folders. The trimmed copies are written to this recipe's output folder with \" (trimmed)\" added to the name; a name that is taken gets a number, so nothing is overwritten. A video without black at either end is left alone.",
	"tags": "video,trim,black,edit",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "1543a8d6117a4ab796d345a1dd3ede3a",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Rose Water",
	"time": 1765843200,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

var conversion = { "label": "Trimmed", "verb": "Trimming", "needs": "video", "keeps": "video+audio",
                   "extension": "mp4", "suffix": " (trimmed)" };

// Black that ends this close to the end of the file is trailing black: the
// detector's last black frame starts one frame before the end.
var tailTolerance = 0.25;

// The black stretches of the video as [{ start, end }], or false when the
// pass failed or was cancelled.
function blackStretches(path, duration, from, to)
{
    var run = runFfmpeg(["-loglevel", "info", "-i", path, "-map", "0:v:0", "-vf", "blackdetect=d=0.1:pix_th=0.10",
                         "-an", "-f", "null", "-"], duration, from, to);

    if (!run.ok)
        return false;

    var stretches = [];
    var lines = run.output.split("\n");

    for (var i = 0; i < lines.length; i++)
    {
        var at = lines[i].indexOf("black_start:");

        if (at < 0)
            continue;

        var fields = lines[i].substring(at, lines[i].length).split(" ");
        var stretch = { "start": -1, "end": -1 };

        for (var f = 0; f < fields.length; f++)
        {
            var pair = fields[f].split(":");

            if (pair[0] == "black_start")
                stretch.start = parseFloat(pair[1]);

            if (pair[0] == "black_end")
                stretch.end = parseFloat(pair[1]);
        }

        if (stretch.start >= 0 && stretch.end > stretch.start)
            stretches.push(stretch);
    }

    return stretches;
}

function conversionArguments(item, info, outputPath, step)
{
    var detectTo = step.from + (step.to - step.from) * 0.4;
    var stretches = blackStretches(item.path, info.duration, step.from, detectTo);

    if (stretches === false)
        return isCanceled() ? "cancelled" : "the black could not be detected";

    var start = 0;
    var end = info.duration;

    for (var i = 0; i < stretches.length; i++)
    {
        if (stretches[i].start <= 0.05)
            start = stretches[i].end;
        else if (stretches[i].end >= info.duration - tailTolerance)
            end = stretches[i].start;
    }

    if (end - start < 0.1)
        return "the whole video is black";

    if (start == 0 && end == info.duration)
        return "no black at the start or the end";

    echo(conversion.label + ": " + item.path + ": keeping " + formatSeconds(start) + " to " + formatSeconds(end)
         + " of " + formatSeconds(info.duration));
    step.from = detectTo;
    step.duration = end - start;

    return ["-ss", formatNumber(start, 3), "-i", item.path, "-t", formatNumber(end - start, 3),
            "-map", "0:v:0", "-map", "0:a:0?", "-c:v", "libx264", "-preset", "medium", "-crf", "17", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart", outputPath];
}

function main()
{
    convertFiles(conversion);
}

// ---- shared helpers ----
//@include shared/common.js

//@include shared/tools.js

//@include shared/items.js

//@include shared/conversions.js

//@include shared/levels.js
// ---- end of shared helpers ----
