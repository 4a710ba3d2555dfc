header={
	"title": "Audio gain to -23 LUFS",
	"description": "Writes a copy of each audio file adjusted to -23 LUFS integrated loudness, with a look-ahead limiter holding the true peak at -1 dBTP where the gain needs it.",
	"instructions": "Add audio files (WAV, FLAC, AIFF, Ogg, MP3) and press Run. A folder stands for the media files inside it and its sub-folders. The adjusted copies are written to this recipe's output folder with _gain added to their names (MP3 as FLAC), under names still free; the originals are not changed.",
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

var gainSpec = { "key": "gain", "measure": "integrated", "measureName": "integrated", "unit": "LUFS", "target": -23,
                 "tolerance": 0.5, "truePeak": -1 };
var gainLabel = "Audio gain";

function main()
{
    var files = mediaItems("audio");

    if (files.length == 0)
    {
        setMainMessage(nothingToDo("audio files to adjust"));
        echo(gainLabel + ": no files to adjust");
        return;
    }

    if (!ensureFolder(folders.output))
    {
        setMainMessage(gainLabel + ": the output folder could not be made");
        echo(gainLabel + ": could not make the output folder " + folders.output);
        return;
    }

    // A copy that cannot reach the target under the ceiling is written
    // and said to be short of it, and so is the copy of a source the engine
    // could not read to its end; neither counts as adjusted.
    var adjusted = 0;
    var missed = 0;
    var incomplete = 0;
    var cancelled = false;

    for (var i = 0; i < files.length; i++)
    {
        if (isCanceled())
        {
            cancelled = true;
            echo(gainLabel + ": cancelled");
            break;
        }

        var item = files[i];
        showWorkingOn(item, "Adjusting");
        var outcome = adjustFile(item, 100 * i / files.length, 100 * (i + 1) / files.length);
        removeTemporaryFiles();

        if (outcome.error == "")
        {
            if (outcome.incomplete)
                incomplete++;
            else if (outcome.reached)
                adjusted++;
            else
                missed++;

            continue;
        }

        markItem(item, "not adjusted: " + outcome.error, "not adjusted");
        echo(gainLabel + ": " + item.path + ": not adjusted: " + outcome.error);

        if (outcome.error == cancelledError)
        {
            cancelled = true;
            echo(gainLabel + ": cancelled");
            break;
        }
    }

    var summary = gainLabel + ": " + adjusted + " of " + countOf(files.length, "file", "files") + " adjusted to " + gainSpec.target
                  + " LUFS, written to " + folders.output;

    if (missed > 0)
        summary = summary + "; " + missed + " more " + (missed == 1 ? "copy was" : "copies were") + " written there but "
                  + (missed == 1 ? "misses" : "miss") + " the target";

    if (incomplete > 0)
        summary = summary + "; " + incomplete + " more " + (incomplete == 1 ? "copy was" : "copies were") + " written there from "
                  + (incomplete == 1 ? "a source" : "sources") + " that could not be read to the end";

    if (adjusted + missed + incomplete < files.length && !cancelled)
        summary = summary + "; " + (files.length - adjusted - missed - incomplete) + " not adjusted";

    if (cancelled)
        summary = summary + " (cancelled)";
    else
        showProgress(100);

    markFolders();

    setMainMessage(summary);
    echo(summary);
}

// Writes the adjusted copy of one item and marks it, moving the bar from
// "from" to "to"; { error } says why not ("" when written), reached whether
// the copy is within the tolerance of the target, and incomplete whether
// the copy ends early with its source.
function adjustFile(item, from, to)
{
    setProgressSpan(from, from + 0.3 * (to - from));
    var m = measureAudio(item.path, gainSpec);

    if (typeof m.error == "string")
        return m;

    if (m.silent)
        return { "error": "silence" };

    m.path = item.path;
    setProgressSpan(from + 0.3 * (to - from), to);
    var c = writeCorrectedCopy(m, gainSpec, folders.output, stemOf(fileNameOf(item.path)) + "_gain");

    if (typeof c.error == "string")
        return c;

    var gain = c.options.AdjustLevel_NoLimit;
    var limited = c.options.NeedLimiting == true;
    var missing = gainSpec.target - c.m.integrated;
    var shortfall = Math.abs(missing) > gainSpec.tolerance
                    ? ", " + formatNumber(Math.abs(missing), 1) + " LU " + (missing > 0 ? "below" : "above") + " the target" : "";
    var note = c.note != "" ? " (" + c.note + ")" : "";
    var incomplete = c.m.warning != "";
    // A copy that holds more than the engine read of its source (the
    // engine stops where the layout changes) leaves the warning with the
    // source's figure.
    var measuredPart = c.m.warning != m.warning && m.warning != "" ? " (" + m.warning + ")" : "";

    markItem(item, formatNumber(gain, 1) + " dB: I " + formatLufs(m.integrated, false) + measuredPart + " -> "
                  + formatLufs(c.m.integrated, false) + (limited ? ", limited" : "") + shortfall + note + warningSuffix(c.m),
             incomplete ? "incomplete" : shortfall == "" ? "adjusted" : "off target");
    echo(gainLabel + ": " + item.path + " -> " + c.file + note + ": gain " + formatNumber(gain, 2) + " dB"
         + ", integrated " + formatNumber(m.integrated, 2) + " LUFS before" + measuredPart + ", " + formatNumber(c.m.integrated, 2)
         + " LUFS after" + (limited ? ", limiter at " + formatNumber(c.options.LimitThresholddB, 1) + " dBTP" : "") + shortfall
         + warningSuffix(c.m));
    return { "error": "", "reached": shortfall == "", "incomplete": incomplete };
}

// ---- shared helpers ----
//@include shared/common.js

//@include shared/tools.js

//@include shared/items.js

//@include shared/levels.js
// ---- end of shared helpers ----
