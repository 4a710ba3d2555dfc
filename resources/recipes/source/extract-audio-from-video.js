header={
	"title": "Extract audio from video",
	"description": "Writes the audio of each video (its first audio stream, or the first two mono tracks as the pair they are) as a 24-bit PCM WAV file at the source's sample rate, ready for the loudness recipes. Each written file is checked: audio present, the video's length within half a second. Needs ffmpeg.",
	"instructions": "Add video files and press Run. A folder stands for the media files inside it and its sub-folders. The WAV files are written to this recipe's output folder under the video's name; a name that is taken gets a number, so nothing is overwritten.",
	"tags": "video,audio,extract,wav",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "94818bc6a1464937b1243a7a03eaabed",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Olive Bronze",
	"time": 1765843200,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

var conversion = { "label": "WAV audio", "verb": "Extracting the audio of", "needs": "audio", "keeps": "audio",
                   "extension": "wav", "suffix": "" };

function conversionArguments(item, info, outputPath, step)
{
    return joinLists(joinLists(["-i", item.path], programmeAudioArguments(info)), ["-vn", "-c:a", "pcm_s24le", outputPath]);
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
