// Verdicts and figures for the delivery checks and the report. A check
// sets "checkSpec" (its targets) and calls runDeliveryCheck() from main.

// Every criterion a measurement fails, in words; an empty list passes.
function failedCriteria(m, spec)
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

    if (typeof spec.maxSeconds == "number" && !(m.seconds <= spec.maxSeconds))
        failed.push(m.seconds > 0 ? "longer than " + spec.maxSeconds + " s" : "length not known");

    if (typeof spec.sampleRate == "number" && m.sampleRate != spec.sampleRate)
        failed.push(m.sampleRate > 0 ? "sample rate " + m.sampleRate + " Hz instead of " + spec.sampleRate + " Hz"
                                     : "sample rate not known");

    if (typeof spec.maxBytes == "number" && m.bytes > spec.maxBytes)
        failed.push("file larger than " + spec.maxBytes + " bytes");

    // Figures of audio that ends before its file says are not the file's:
    // the engine's warning (at the end of the row and the line) says how.
    if (typeof m.warning == "string" && m.warning != "")
        failed.push("incomplete");

    return failed;
}

// { passed, failed (list), text }: "within target" or every failed criterion.
// The engine's warning, which "incomplete" stands for here, follows the
// figures where a row or a line shows them (warningSuffix).
function verdictFor(m, spec)
{
    var failed = failedCriteria(m, spec);
    return { "passed": failed.length == 0, "failed": failed,
             "text": failed.length == 0 ? "within target" : failed.join(", ") };
}

// What a written copy still fails, its level with how far it misses the
// target; an empty list when the copy passes.
function copyFailures(copy, spec)
{
    var failed = failedCriteria(copy, spec);

    for (var i = 0; i < failed.length; i++)
        if (failed[i] == "too quiet" || failed[i] == "too loud")
            failed[i] = failed[i] + " by " + formatNumber(Math.abs(spec.target - copy.loudness), 1) + " LU";

    return failed;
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

// "2 of 3 files", "1 of 1 file".
function ofFiles(count, total)
{
    return count + " of " + countOf(total, "file", "files");
}

// The check's one count of its files, for the footer: how many of them all
// are within target, how many were not measured and, after a stop, how many
// were not reached. The question and the folder rows count the same files.
function checkSummary(label, passed, total, notMeasured, notDone)
{
    var summary = label + ": " + ofFiles(passed, total) + " within target";

    if (notMeasured > 0)
        summary = summary + ", " + notMeasured + " not measured";

    if (notDone > 0)
        summary = summary + ", " + notDone + " not done";

    return summary;
}

// The copy offer: how many of all the files are outside the target, and of
// those the ones whose level a copy can correct.
function copyQuestion(outside, total, notMeasured, correctable, spec)
{
    var text = ofFiles(outside, total) + (outside == 1 ? " is" : " are") + " outside the target"
               + (notMeasured > 0 ? ", " + notMeasured + " not measured" : "") + ".";

    if (correctable < outside)
        text = text + " The level of " + correctable + " of them can be corrected.";

    return text + " Write " + (correctable == 1 ? "a corrected copy" : "corrected copies") + " at " + spec.target + " " + spec.unit
           + " with a true peak of at most " + truePeakCeiling(spec, spec.target) + " dBTP into the output folder?";
}

function askYesNo(question, yes, no)
{
    var r = dialog({ "header": { "type": "text", "label": header.title, "just": "l", "bounds": { "x": 5, "h": 30, "w": 450 } },
                     "question": { "type": "textedit", "readonly": true, "multiline": true, "wordwrap": true, "text": question, "bounds": { "x": 5, "h": 85, "w": 450 } },
                     "okay_button": { "type": "button", "is_okay": true, "label": yes, "bounds": { "x": 5, "w": 220 }, "returns": 1 },
                     "cancel_button": { "type": "button", "is_cancel": true, "label": no, "bounds": { "y": -1, "x": 235, "w": 220 }, "returns": 0 } });
    return typeof r == "object" && r.okay_button == 1;
}

// The whole delivery check: measure every item, mark it, sum up, and offer
// corrected copies of the items whose level is off.
function runDeliveryCheck(spec)
{
    var files = mediaItems("media");
    var label = spec.label;

    if (files.length == 0)
    {
        setMainMessage(nothingToDo("the files to check"));
        echo(label + ": no files to check");
        return;
    }

    setProgressSpan(0, 0);
    var passed = 0;
    var checked = 0;
    var notMeasured = 0;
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
        showWorkingOn(item, "Checking");
        var m = measureItem(item.path, spec);

        if (typeof m.audio == "string" && m.audio != item.path)
            temporaryFiles.push(m.audio);

        if (typeof m.error == "string")
        {
            echo(label + ": " + item.path + ": not measured: " + m.error);

            // A stopped measurement is no outcome: the file was not done.
            if (m.error != cancelledError)
            {
                markItem(item, "not measured: " + m.error, "not measured");
                notMeasured++;
                continue;
            }

            markItem(item, "not measured: " + m.error);
            cancelled = true;
            break;
        }

        var verdict = verdictFor(m, spec);
        checked++;

        if (verdict.passed)
            passed++;

        if (levelCanBeCorrected(m, spec))
        {
            m.item = item;
            fixable.push(m);
        }

        m.status = verdict.text + ": " + spec.measureName + " " + formatLevel(m.loudness, spec.unit, m.silent)
                   + ", TP " + formatDb(m.truePeak, m.silent) + warningSuffix(m);
        markItem(item, m.status, verdict.passed ? "within target" : "outside the target");
        echo(label + ": " + item.path + ": " + figuresText(m, spec) + ": " + verdict.text + warningSuffix(m));
    }

    // A stop after the last measurement ends the run before it asks anything.
    if (isCanceled())
        cancelled = true;

    var summary = checkSummary(label, passed, files.length, notMeasured, files.length - checked - notMeasured);

    if (cancelled)
    {
        removeTemporaryFiles();
        markFolders();
        echo(label + ": cancelled");
        setMainMessage(summary + " (cancelled)");
        return;
    }

    var corrected = 0;
    var stillFailing = 0;
    var notWritten = 0;

    // While the question is open the footer says what the check found.
    setMainMessage(summary);

    var writeCopies = fixable.length > 0
                      && askYesNo(copyQuestion(checked - passed, files.length, notMeasured, fixable.length, spec),
                                  "write copies", "no copies");

    // A stop closes the question: that is no answer, and the run ends there.
    if (isCanceled())
    {
        echo(label + ": cancelled");
        cancelled = true;
        writeCopies = false;
    }

    if (writeCopies)
    {
        var outputFolder = folders.output;

        if (!ensureFolder(outputFolder))
        {
            echo(label + ": the output folder " + outputFolder + " could not be made");

            for (var k = 0; k < fixable.length; k++)
            {
                markItem(fixable[k].item, fixable[k].status + "; no corrected copy: the output folder could not be made");
                markNotWritten(fixable[k].item, "no corrected copy: the output folder " + outputFolder + " could not be made");
            }

            notWritten = fixable.length;
            fixable = [];
        }

        for (var j = 0; j < fixable.length; j++)
        {
            if (isCanceled())
            {
                echo(label + ": cancelled");
                cancelled = true;
                break;
            }

            var f = fixable[j];
            setProgressSpan(50 + 50 * j / fixable.length, 50 + 50 * (j + 1) / fixable.length);
            showWorkingOn(f.item, "Writing a corrected copy of");
            var c = writeCorrectedCopy(f, spec, outputFolder, stemOf(fileNameOf(f.path)) + " (" + spec.key + ")");

            if (typeof c.error == "string")
            {
                echo(label + ": " + f.path + ": no corrected copy: " + c.error);
                markItem(f.item, f.status + "; no corrected copy: " + c.error);

                if (c.error != cancelledError)
                {
                    notWritten++;
                    markNotWritten(f.item, "no corrected copy: " + c.error);
                    continue;
                }

                echo(label + ": cancelled");
                cancelled = true;
                break;
            }

            // A copy counts as corrected only when it passes as it measures.
            var failing = copyFailures(c.m, spec);
            var note = c.note != "" ? " (" + c.note + ")" : "";
            echo(label + ": " + f.path + " -> " + c.file + note + ": "
                 + spec.measureName + " " + formatLevel(c.m.loudness, spec.unit, c.m.silent)
                 + ", true peak " + formatDb(c.m.truePeak, c.m.silent) + ": "
                 + (failing.length == 0 ? "within target" : "still failing: " + failing.join(", ")) + warningSuffix(c.m));

            if (failing.length == 0)
            {
                corrected++;
                markItem(f.item, f.status + "; corrected copy written" + note);
            }
            else
            {
                stillFailing++;
                markItem(f.item, f.status + "; copy written" + note + ", still failing: " + failing.join(", "));
            }
        }

        summary = summary + "; " + corrected + " corrected " + (corrected == 1 ? "copy" : "copies") + " written to " + outputFolder;

        if (stillFailing > 0)
            summary = summary + "; " + stillFailing + " more " + (stillFailing == 1 ? "copy was" : "copies were")
                      + " written there but still " + (stillFailing == 1 ? "fails" : "fail") + " the check";

        if (notWritten > 0)
            summary = summary + "; " + notWritten + " could not be written";
    }

    if (cancelled)
        summary = summary + " (cancelled)";
    else
        showProgress(100);

    removeTemporaryFiles();
    markFolders();
    setMainMessage(summary);
    echo(summary);
}
