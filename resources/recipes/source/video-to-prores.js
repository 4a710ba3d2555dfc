header={
	"title": "Video to ProRes 422 HQ",
	"description": "Converts each video into a QuickTime movie (.mov) with ProRes 422 HQ video (10 bit 4:2:2, the source's frame size and rate) and 24-bit PCM audio, for editing and mastering. Each written file is checked: video present, audio present when the source has audio, the source's length within half a second. Needs ffmpeg.",
	"instructions": "Add video files and press Run. A folder stands for the media files inside it and its sub-folders. The movies are written to this recipe's output folder under the source's name with .mov; a name that is taken gets a number, so nothing is overwritten.",
	"tags": "video,convert,prores,edit",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "dc736ad4d6bc4e05b14420fe97f0dc66",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Velvet Cake",
	"time": 1765843200,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

var conversion = { "label": "ProRes 422 HQ", "verb": "Converting", "needs": "video", "keeps": "video+audio",
                   "extension": "mov", "suffix": "" };

function conversionArguments(item, info, outputPath, step)
{
    return ["-i", item.path, "-map", "0:v:0", "-map", "0:a?", "-c:v", "prores_ks", "-profile:v", "3",
            "-pix_fmt", "yuv422p10le", "-vendor", "apl0", "-c:a", "pcm_s24le", outputPath];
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
