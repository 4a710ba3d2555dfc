header={
	"title": "Shrink video",
	"description": "Writes a smaller copy of each video for sharing: H.264 (CRF 28, 4:2:0) at most 1280 pixels wide, AAC audio at 128 kbit/s, MP4 ready for streaming. Each written file is checked: video present, audio present when the source has audio, the source's length within half a second; the status shows both sizes. Needs ffmpeg.",
	"instructions": "Add video files and press Run. A folder stands for the media files inside it and its sub-folders. The copies are written to this recipe's output folder with \" (small)\" added to the name; a name that is taken gets a number, so nothing is overwritten.",
	"tags": "video,convert,h264,mp4,shrink",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "5f5e480e7f9d46978e9dbe39f603d346",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Rose Water",
	"time": 1765843200,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

var conversion = { "label": "Small MP4", "verb": "Shrinking", "needs": "video", "keeps": "video+audio",
                   "extension": "mp4", "suffix": " (small)" };

// Never wider than 1280 and never enlarged; H.264 wants even sizes.
var smallPicture = "scale='min(1280,trunc(iw/2)*2)':-2";

function conversionArguments(item, info, outputPath, step)
{
    echo(conversion.label + ": " + item.path + " is " + bytesToDescription(getFileBytes(item.path)));
    return ["-i", item.path, "-map", "0:v:0", "-map", "0:a:0?", "-vf", smallPicture, "-c:v", "libx264", "-preset", "medium",
            "-crf", "28", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", outputPath];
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
