header={
	"title": "ProRes to spot MXF",
	"description": "Turns a ProRes master (or any other video) into a broadcast spot: MXF OP1a with MPEG-2 4:2:2 video at 50 Mbit/s constant bit rate, 1920x1080 (scaled and padded to fit, square pixels), GOP of 12, and 24-bit PCM audio at 48 kHz. Each written file is checked: video present, audio present when the source has audio, the source's length within half a second. Needs ffmpeg.",
	"instructions": "Add the masters and press Run. A folder stands for the media files inside it and its sub-folders. The spots are written to this recipe's output folder under the master's name with .mxf; a name that is taken gets a number, so nothing is overwritten. Check the loudness of the spot with the recipe \"Spot MXF loudness check\".",
	"tags": "video,convert,mxf,broadcast,prores",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "a96c9aa906e84bc9a8da80108555fd52",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Velvet Cake",
	"time": 1765843200,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

var conversion = { "label": "Spot MXF", "verb": "Converting", "needs": "video", "keeps": "video+audio",
                   "extension": "mxf", "suffix": "" };

// 1920x1080 whatever the master's size: the picture is scaled to fit and
// padded with black, never stretched.
var spotPicture = "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1";

function conversionArguments(item, info, outputPath, step)
{
    if (info.videoCodec != "prores")
        echo(conversion.label + ": " + item.path + " is " + info.videoCodec + ", not ProRes; converting it all the same");

    return ["-i", item.path, "-map", "0:v:0", "-map", "0:a?", "-vf", spotPicture,
            "-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M",
            "-bufsize", "17825792", "-rc_init_occupancy", "17825792", "-g", "12", "-bf", "2",
            "-intra_vlc", "1", "-non_linear_quant", "1", "-dc", "10", "-qmin", "1", "-qmax", "12",
            "-c:a", "pcm_s24le", "-ar", "48000", "-f", "mxf", outputPath];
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
