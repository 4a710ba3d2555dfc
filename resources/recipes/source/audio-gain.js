header={
	"title": "Audio gain to -23 LUFS",
	"description": "Writes a copy of each audio file adjusted to -23 LUFS integrated loudness, with a look-ahead limiter holding the true peak at -1 dBTP where the gain needs it.",
	"instructions": "Add audio files and press Start. The adjusted copies are written to this recipe's output folder with _gain added to their names; the originals are not changed.",
	"tags": "loudness,gain,audio,normalize",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "12a5bac326a341db94e616368fe757cd",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Caramel Smoke",
	"time": 1765800000,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

var gainTarget = -23;

function outputPathFor(inputPath)
{
    var name = fileNameOf(inputPath);
    var parts = name.split(".");
    var extension = "";

    var last = parts.length;

    if (parts.length > 1)
    {
        last = parts.length - 1;
        extension = "." + parts[last];
    }

    var stem = parts[0];

    for (var p = 1; p < last; p++)
        stem = stem + "." + parts[p];

    return folders.output + "/" + stem + "_gain" + extension;
}

// The level engine reports each file's progress from 0 to 1; the bar shows
// the share of the whole run.
var runProgressBase = 0;
var runProgressShare = 100;

function LevelFileAnalyse_Progress(path, value)
{
    setProgress(runProgressBase + runProgressShare * Math.min(value, 1));
}

function LevelFileProcess_Progress(path, value)
{
    setProgress(runProgressBase + runProgressShare * Math.min(value, 1));
}

function main()
{
    var files = getFiles();

    if (files.length == 0)
    {
        setMainMessage("Add audio files to adjust first");
        echo("Audio gain: no files to adjust");
        return;
    }

    if (! fileExists(folders.output) && ! makeFolder(folders.output))
    {
        setMainMessage("Audio gain: the output folder could not be made");
        echo("Audio gain: could not make the output folder " + folders.output);
        return;
    }

    var written = 0;

    for (var i = 0; i < files.length; i++)
    {
        if (isCanceled())
        {
            echo("Audio gain: cancelled");
            break;
        }

        var item = files[i];
        runProgressBase = 100 * i / files.length;
        runProgressShare = 100 / files.length;
        setMainMessage("Adjusting " + fileNameOf(item.path));

        var analysis = levelFileAnalyse(item.path, { "AdjustTargetType": "LUFS", "AdjustTargetLevel": gainTarget });

        if (typeof analysis != "object")
        {
            setFileStatus(item.path, item.index, "not adjusted: no readable audio");
            echo("Audio gain: could not read " + item.path);
            continue;
        }

        var outputPath = outputPathFor(item.path);
        var processed = levelFileProcess(item.path, outputPath, analysis);

        if (typeof processed != "object" || typeof processed.error == "string" || ! fileExists(outputPath))
        {
            var reason = "could not be written";

            if (typeof processed == "object" && typeof processed.error == "string")
                reason = processed.error;

            setFileStatus(item.path, item.index, "not adjusted: " + reason);
            echo("Audio gain: " + item.path + " not adjusted: " + reason);
            continue;
        }

        var check = levelFileAnalyse(outputPath, { "AdjustTargetType": "LUFS", "AdjustTargetLevel": gainTarget });
        var after = typeof check == "object" ? check.LUFS : 0;

        setFileStatus(item.path, item.index,
                      formatNumber(analysis.AdjustLevel_NoLimit, 1) + " dB: I " + formatNumber(analysis.LUFS, 1)
                      + " -> " + formatNumber(after, 1) + " LUFS"
                      + (analysis.NeedLimiting ? ", limited" : ""));

        echo("Audio gain: " + item.path + " -> " + outputPath
             + ": gain " + formatNumber(analysis.AdjustLevel_NoLimit, 2) + " dB"
             + ", integrated " + formatNumber(analysis.LUFS, 2) + " LUFS before, "
             + formatNumber(after, 2) + " LUFS after"
             + (analysis.NeedLimiting ? ", limiter at " + formatNumber(analysis.LimitThresholddB, 1) + " dBTP" : ""));

        written++;
    }

    setMainMessage("Audio gain: wrote " + written + " of " + files.length + " files to " + folders.output);
}

function onAbout()
{
    dialog(header.title, header.description + "\n\n" + header.instructions, "i", {});
}

// Numbers as text with a fixed count of decimals; the interpreter's own
// conversion of a double may print many digits.
function formatNumber(value, decimals)
{
    if (typeof value != "number" || value != value)
        return "-";

    if (value < -900)
        return "-inf";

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

function fileNameOf(path)
{
    var parts = path.split("/");
    return parts[parts.length - 1];
}
