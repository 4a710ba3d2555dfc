header={
	"title": "Loudness report",
	"description": "Measures every file (integrated loudness, loudness range, true peak, maximum momentary and short-term loudness) against a target you pick (EBU R 128 -23 LUFS, ATSC A/85 -24 LKFS, music streaming -14 LUFS, podcast -16 LUFS or dialogue-gated -27 LKFS) and writes a CSV and an HTML report with a bar per file into the output folder, then opens the page.",
	"instructions": "Add audio or video files (WAV, FLAC, AIFF, Ogg, MP3; MP4, MOV, MXF, MKV through ffmpeg) and press Run, then pick the target. A folder stands for the media files inside it and its sub-folders. The report opens in the browser.",
	"tags": "loudness,measure,report",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "fe6fb26e503c45daa8971d39a9d96e65",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Caramel Smoke",
	"time": 1765900000,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

// The targets a report can be measured against.
var reportTargets = [
    { "key": "ebu-r128", "label": "EBU R 128: -23 LUFS, -1 dBTP", "measure": "integrated", "measureName": "integrated", "unit": "LUFS", "target": -23, "tolerance": 0.5, "truePeak": -1 },
    { "key": "atsc-a85", "label": "ATSC A/85: -24 LKFS, -2 dBTP", "measure": "integrated", "measureName": "integrated", "unit": "LKFS", "target": -24, "tolerance": 2, "truePeak": -2 },
    { "key": "streaming-music", "label": "Music streaming: -14 LUFS, -1 dBTP", "measure": "integrated", "measureName": "integrated", "unit": "LUFS", "target": -14, "tolerance": 1, "truePeak": -1 },
    { "key": "podcast", "label": "Podcast: -16 LUFS, -1 dBTP", "measure": "integrated", "measureName": "integrated", "unit": "LUFS", "target": -16, "tolerance": 1, "truePeak": -1 },
    { "key": "dialogue", "label": "Streaming video, dialogue-gated: -27 LKFS, -2 dBTP", "measure": "dialogue", "measureName": "dialogue", "unit": "LKFS", "target": -27, "tolerance": 2, "truePeak": -2 }
];

function chooseTarget()
{
    var labels = [];

    for (var i = 0; i < reportTargets.length; i++)
        labels.push(reportTargets[i].label);

    var r = dialog({ "header": { "type": "text", "label": "Measure the files against", "just": "l", "bounds": { "x": 5, "h": 30, "w": 450 } },
                     "target": { "type": "combobox", "items": labels, "index": 0, "bounds": { "x": 5, "h": 30, "w": 450 } },
                     "okay_button": { "type": "button", "is_okay": true, "label": "measure", "bounds": { "x": 5, "w": 220 }, "returns": 1 },
                     "cancel_button": { "type": "button", "is_cancel": true, "label": "cancel", "bounds": { "y": -1, "x": 235, "w": 220 }, "returns": 0 } });

    if (typeof r != "object" || r.okay_button != 1)
        return false;

    for (var j = 0; j < reportTargets.length; j++)
        if (reportTargets[j].label == r.target)
            return reportTargets[j];

    return reportTargets[0];
}

// A quoted cell. A spreadsheet reads a cell that begins with "=", "+", "-"
// or "@" as a formula, even quoted: such a text gets a leading apostrophe,
// which makes it text there.
function csvField(text)
{
    var t = "" + text;
    var first = t.charAt(0);

    if (first == "=" || first == "+" || first == "-" || first == "@")
        t = "'" + t;

    return "\"" + replaceInString(t, "\"", "\"\"") + "\"";
}

function htmlText(text)
{
    var t = replaceInString("" + text, "&", "&amp;");
    t = replaceInString(t, "<", "&lt;");
    t = replaceInString(t, ">", "&gt;");
    return replaceInString(t, "\"", "&quot;");
}

function figure(value, m)
{
    return isMeasured(value) && !m.silent ? formatNumber(value, 1) : (m.silent ? "silence" : "not measured");
}

function barPercent(level)
{
    return Math.max(0, Math.min(100, 100 * (level + 40) / 40));
}

// A bar from -40 to 0 on the loudness scale, with the target marked.
function barOf(m, spec)
{
    var width = isMeasured(m.loudness) && !m.silent ? barPercent(m.loudness) : 0;
    var colour = verdictFor(m, spec).passed ? "#3a8a5c" : "#c0503a";
    return "<div class=\"bar\"><div class=\"level\" style=\"width:" + formatNumber(width, 1) + "%;background:" + colour
           + "\"></div><div class=\"target\" style=\"left:" + formatNumber(barPercent(spec.target), 1) + "%\"></div></div>";
}

function reportFiles(folder)
{
    for (var n = 1; n < 100000; n++)
    {
        var stem = n == 1 ? "loudness report" : "loudness report (" + n + ")";

        if (!fileExists(folder + "/" + stem + ".html") && !fileExists(folder + "/" + stem + ".csv"))
            return { "html": folder + "/" + stem + ".html", "csv": folder + "/" + stem + ".csv" };
    }

    return false;
}

function main()
{
    var files = mediaItems("media");

    if (files.length == 0)
    {
        setMainMessage(nothingToDo("the files to measure"));
        echo("Loudness report: no files to measure");
        return;
    }

    var spec = chooseTarget();

    // A stop closes the chooser: that is no choice, and the run ends there.
    if (isCanceled())
    {
        echo("Loudness report: cancelled");
        setMainMessage("Loudness report: cancelled, no report written");
        return;
    }

    if (spec === false)
    {
        setMainMessage("Loudness report: no target chosen");
        return;
    }

    // The target's own measure has a column when it is not the integrated
    // loudness, which has one anyway.
    var ownMeasure = spec.measureName != "integrated";
    var csv = ["file,integrated (LUFS),loudness range (LU),true peak (dBTP),max momentary (LUFS),max short-term (LUFS),"
               + (ownMeasure ? spec.measureName + " (" + spec.unit + ")," : "") + csvField("verdict against " + spec.label)];
    var rows = [];
    var measured = 0;
    var cancelled = false;

    for (var i = 0; i < files.length; i++)
    {
        if (isCanceled())
        {
            cancelled = true;
            break;
        }

        var item = files[i];
        setProgressSpan(95 * i / files.length, 95 * (i + 1) / files.length);
        showWorkingOn(item, "Measuring");
        var m = measureItem(item.path, spec);
        var name = item.name;

        if (typeof m.audio == "string" && m.audio != item.path)
            temporaryFiles.push(m.audio);

        if (typeof m.error == "string")
        {
            markItem(item, "not measured: " + m.error, "not measured");

            if (m.error == cancelledError)
            {
                cancelled = true;
                break;
            }

            csv.push(csvField(name) + (ownMeasure ? ",,,,,,," : ",,,,,,") + csvField("not measured: " + m.error));
            rows.push("<tr><td>" + htmlText(name) + "</td><td colspan=\"" + (ownMeasure ? 7 : 6) + "\">not measured: "
                      + htmlText(m.error) + "</td></tr>");
            continue;
        }

        measured++;
        var verdict = verdictFor(m, spec).text;
        markItem(item, verdict + ": I " + formatLufs(m.integrated, m.silent) + ", TP " + formatDb(m.truePeak, m.silent)
                       + warningSuffix(m), "measured");
        verdict = verdict + warningSuffix(m);
        echo("Loudness report: " + item.path + ": " + figuresText(m, spec) + ": " + verdict);

        var cells = [figure(m.integrated, m), figure(m.lra, m), figure(m.truePeak, m), figure(m.maxMomentary, m),
                     figure(m.maxShortTerm, m)];

        if (ownMeasure)
            cells.push(figure(m.loudness, m));

        csv.push(csvField(name) + "," + cells.join(",") + "," + csvField(verdict));
        rows.push("<tr><td>" + htmlText(name) + "</td><td>" + cells.join("</td><td>") + "</td><td>" + htmlText(verdict)
                  + "</td><td>" + barOf(m, spec) + "</td></tr>");
    }

    removeTemporaryFiles();

    if (isCanceled())
        cancelled = true;

    markFolders();

    if (cancelled)
    {
        echo("Loudness report: cancelled");
        setMainMessage("Loudness report: cancelled, no report written");
        return;
    }

    if (!ensureFolder(folders.output))
    {
        setMainMessage("Loudness report: the output folder could not be made");
        return;
    }

    var out = reportFiles(folders.output);

    if (out === false)
    {
        setMainMessage("Loudness report: no free report name in " + folders.output);
        return;
    }

    var page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Loudness report</title><style>"
               + "body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}td,th{padding:4px 8px;border-bottom:1px solid #ddd;text-align:right}"
               + "td:first-child,th:first-child{text-align:left}.bar{position:relative;width:240px;height:14px;background:#eee}"
               + ".level{height:14px}.target{position:absolute;top:-3px;width:2px;height:20px;background:#222}</style></head><body>\n"
               + "<h1>Loudness report</h1>\n<p>Target: " + htmlText(spec.label) + " (" + spec.measureName + " within "
               + spec.tolerance + " LU). The bars run from -40 to 0 LUFS; the line marks the target.</p>\n"
               + "<table><tr><th>file</th><th>integrated (LUFS)</th><th>range (LU)</th><th>true peak (dBTP)</th><th>max momentary (LUFS)</th>"
               + "<th>max short-term (LUFS)</th>" + (ownMeasure ? "<th>" + spec.measureName + " (" + spec.unit + ")</th>" : "")
               + "<th>verdict</th><th>against the target</th></tr>\n"
               + rows.join("\n") + "\n</table></body></html>\n";

    // Half a report is no report: what was written of it goes again.
    if (!writeFile(out.csv, csv.join("\r\n") + "\r\n") || !writeFile(out.html, page))
    {
        for (var k = 0; k < 2; k++)
        {
            var part = k == 0 ? out.csv : out.html;

            if (fileExists(part))
                deleteFile(part);
        }

        setMainMessage("Loudness report: the report could not be written to " + folders.output);
        echo("Loudness report: could not write " + out.html);
        return;
    }

    showProgress(100);
    var count = measured + " of " + countOf(files.length, "file", "files") + " measured";
    echo("Loudness report: " + count + "; report " + out.html + " and " + out.csv);
    setMainMessage("Loudness report: " + count + ", report in " + folders.output);
    shellExecute(out.html, "");
}

// ---- shared helpers ----
//@include shared/common.js

//@include shared/tools.js

//@include shared/items.js

//@include shared/levels.js

//@include shared/checks.js
// ---- end of shared helpers ----
