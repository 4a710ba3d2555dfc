header={
	"title": "Convert to FLAC",
	"description": "Writes the audio of each file (audio or video: its first audio stream, or the first two mono tracks as the pair they are) as lossless FLAC, keeping its sample rate and channels. Each written file is checked: audio present, the source's length within half a second. Needs ffmpeg.",
	"instructions": "Add audio or video files and press Run. A folder stands for the media files inside it and its sub-folders. The FLAC files are written to this recipe's output folder under the source's name; a name that is taken gets a number, so nothing is overwritten.",
	"tags": "audio,convert,flac,lossless",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "36d2e608e8db459cbbf7c8f9744b1bb6",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Leafy Powder",
	"time": 1765843200,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

var conversion = { "label": "FLAC", "verb": "Converting", "needs": "audio", "keeps": "audio",
                   "extension": "flac", "suffix": "" };

function conversionArguments(item, info, outputPath, step)
{
    return joinLists(joinLists(["-i", item.path], programmeAudioArguments(info)), ["-vn", "-c:a", "flac", outputPath]);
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
