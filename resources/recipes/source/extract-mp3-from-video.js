header={
	"title": "Extract MP3 from video",
	"description": "Writes the audio of each video (its first audio stream, or the first two mono tracks as the pair they are) as MP3 at 320 kbit/s constant bit rate. More than two channels are mixed down to stereo with the standard coefficients at the source's loudness. Each written file is checked: audio present, the video's length within half a second. Needs ffmpeg.",
	"instructions": "Add video files and press Run. A folder stands for the media files inside it and its sub-folders. The MP3 files are written to this recipe's output folder under the video's name; a name that is taken gets a number, so nothing is overwritten.",
	"tags": "video,audio,extract,mp3",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "f51e978676af41b58bf24aa7d3e9a474",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Olive Bronze",
	"time": 1765843200,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

var conversion = { "label": "MP3 320 kbit/s", "verb": "Extracting the audio of", "needs": "audio", "keeps": "audio",
                   "extension": "mp3", "suffix": "", "kbps": 320 };

function conversionArguments(item, info, outputPath, step)
{
    return mp3Arguments(item, info, outputPath, step);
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

//@include shared/mp3.js
// ---- end of shared helpers ----
