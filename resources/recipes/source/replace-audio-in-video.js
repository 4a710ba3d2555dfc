header={
	"title": "Replace audio in video",
	"description": "Puts a new soundtrack into a video without touching the picture: the video stream is copied as it is, the first audio stream of the audio file replaces every audio stream, and the result keeps the video's length (AAC at 256 kbit/s in MP4 and M4V, 24-bit PCM in MOV, MKV and MXF, at 48 kHz in MXF). Each written file is checked: video and audio present, the video's length within half a second. Needs ffmpeg.",
	"instructions": "Add the videos and their new audio files and press Run. A folder stands for the media files inside it and its sub-folders. A video takes the audio file of the same name (film.mov and film.wav); with a single audio file every video takes that one; otherwise they pair in list order. The results are written to this recipe's output folder with \" (new audio)\" added to the name; a name that is taken gets a number, so nothing is overwritten.",
	"tags": "video,audio,replace,edit",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "f211cb3d34b0450a89456550d9cd9301",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Razzmic Berry",
	"time": 1765843200,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

var label = "Replace audio";

// The audio each container takes; anything else is written as Matroska.
var soundtracks = {
    "mp4": ["-c:a", "aac", "-b:a", "256k"],
    "m4v": ["-c:a", "aac", "-b:a", "256k"],
    "mov": ["-c:a", "pcm_s24le"],
    "mkv": ["-c:a", "pcm_s24le"],
    "mxf": ["-c:a", "pcm_s24le", "-ar", "48000"]
};

// The audio file that goes into the video: the one of the same name, the
// only one, or the one at the same place in the list.
function partnerFor(video, position, videoCount, audios)
{
    var stem = toLowerCase(stemOf(fileNameOf(video.item.path)));

    for (var i = 0; i < audios.length; i++)
        if (toLowerCase(stemOf(fileNameOf(audios[i].item.path))) == stem)
            return audios[i];

    if (audios.length == 1)
        return audios[0];

    if (audios.length == videoCount)
        return audios[position];

    return false;
}

function main()
{
    var files = mediaItems("media");

    if (files.length < 2)
    {
        setMainMessage("Add a video and the audio file to put into it first");
        echo(label + ": add a video and an audio file");
        return;
    }

    if (findTool("ffmpeg") == "" || !ensureFolder(folders.output))
        return;

    setProgress(0);
    var videos = [];
    var audios = [];

    for (var i = 0; i < files.length; i++)
    {
        var info = probeMedia(files[i].path);

        // A probe the stop cut short found nothing because it was stopped.
        if (isCanceled())
        {
            markItem(files[i], "cancelled", "not converted");
            markFolders();
            echo(label + ": cancelled");
            setMainMessage(conversionSummary(label, 0, files.length, true));
            return;
        }

        if (typeof info == "object" && info.hasVideo)
            videos.push({ "item": files[i], "info": info });
        else if (typeof info == "object" && info.hasAudio)
            audios.push({ "item": files[i], "info": info });
        else
            markItem(files[i], "neither video nor audio found", "not converted");
    }

    if (videos.length == 0 || audios.length == 0)
    {
        setMainMessage(label + ": " + (videos.length == 0 ? "no video" : "no audio file") + " among the files");
        echo(label + ": " + countOf(videos.length, "video", "videos") + " and " + countOf(audios.length, "audio file", "audio files"));
        return;
    }

    var written = 0;
    var cancelled = false;

    for (var v = 0; v < videos.length && !cancelled; v++)
    {
        cancelled = isCanceled();

        if (cancelled)
            break;

        var video = videos[v];
        var audio = partnerFor(video, v, videos.length, audios);

        if (audio === false)
        {
            markItem(video.item, "not converted: no audio file pairs with it; name it like the video", "not converted");
            continue;
        }

        setMainMessage("Putting " + fileNameOf(audio.item.path) + " into " + fileNameOf(video.item.path));
        var name = fileNameOf(video.item.path);
        var extension = extensionOf(name);
        var codec = soundtracks[extension];

        if (typeof codec != "object")
        {
            extension = "mkv";
            codec = soundtracks[extension];
        }

        var outputPath = uniqueOutputFile(folders.output, stemOf(name) + " (new audio)", extension);
        var step = fileShare(v, videos.length);
        step.duration = video.info.duration;
        step.source = audio.info;
        var args = ["-i", video.item.path, "-i", audio.item.path, "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"];

        for (var c = 0; c < codec.length; c++)
            args.push(codec[c]);

        if (step.duration > 0)
        {
            args.push("-t");
            args.push(formatNumber(step.duration, 3));
        }

        args.push(outputPath);
        var outcome = convertItem(video.item, args, outputPath, "video+audio", step, label);

        if (outcome == "written")
        {
            written++;
            markItem(audio.item, "put into " + fileNameOf(outputPath), "put into a video");
        }

        cancelled = outcome == "cancelled";
    }

    if (!cancelled)
        showProgress(100);

    markFolders();
    var summary = conversionSummary(label, written, videos.length, cancelled);
    setMainMessage(summary);
    echo(summary);
}

// ---- shared helpers ----
//@include shared/common.js

//@include shared/tools.js

//@include shared/items.js

//@include shared/conversions.js

//@include shared/levels.js
// ---- end of shared helpers ----
