header={
	"title": "EBU R128 loudness",
	"description": "Measures integrated loudness, loudness range, true peak and the momentary and short-term maxima of audio files as EBU R128 defines them, and checks them against -23 LUFS within 0.5 LU and a true peak of at most -1 dBTP.",
	"instructions": "Add audio or video files (WAV, FLAC, AIFF, Ogg, MP3; MP4, MOV, MXF, MKV through ffmpeg) and press Run. A folder stands for the media files inside it and its sub-folders. Each file is marked with its verdict and figures; files whose level is off can be written as corrected copies into the output folder (MP3 as FLAC, video as WAV of its audio).",
	"tags": "loudness,measure,check,video",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "dd2f0d5bbb4c42e79a9fb887e2c91795",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Blueberry Slate",
	"time": 1765900000,
	"recipe_version": "1.1.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

// The targets this check holds the files to.
var checkSpec = {
    "key": "ebu-r128",
    "label": "EBU R128",
    "measure": "integrated",
    "measureName": "integrated",
    "unit": "LUFS",
    "target": -23,
    "tolerance": 0.5,
    "truePeak": -1
};

function main()
{
    runDeliveryCheck(checkSpec);
}

// ---- shared helpers ----
//@include shared/common.js

//@include shared/tools.js

//@include shared/items.js

//@include shared/levels.js

//@include shared/checks.js
// ---- end of shared helpers ----
