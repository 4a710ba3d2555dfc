header={
	"title": "HBO streaming loudness",
	"description": "Checks streaming deliveries against -27 LKFS dialogue-gated loudness within 2 LU and a true peak of at most -2 dBTP.",
	"instructions": "Add audio or video files (WAV, FLAC, AIFF, Ogg, MP3; MP4, MOV, MXF, MKV through ffmpeg) and press Run. A folder stands for the media files inside it and its sub-folders. Each file is marked with its verdict and figures; files whose level is off can be written as corrected copies into the output folder (MP3 as FLAC, video as WAV of its audio).",
	"tags": "loudness,measure,check,video",
	"type": "default",
	"functions": "main,onAbout",
	"dependencies": "ffmpeg",
	"ignore_dependencies": "",
	"cmds_install": "",
	"os": "linux",
	"chef": "korvantix",
	"uuid": "8cf86e6a28084a81a9d6c68db2f502d2",
	"flavour": "",
	"spice": "AQAB:cYkpRbzIMD2uQlqn4OX5kM3qVBKXjNKJa5dNuMbFatVVNxwWdJBhFlgDua1A2l7h3VI4kLta477w12+fnAPDfs10HA20trWvdkFAcg5Q5IhdmCJnzC+WPgCzyCfnNsVjpilJ9+kaNyiWFWBCvg/egSJyEf+GZCumAZFlgWrv3LJq9Hnq3St31h58N9dmvSJwnjGhY+4Y3SkFbPdTgshzZMzaRQ9Wa0wPdKlW2G8qkHLBCoe9eDM/YY5bVUYiaBfmk2bXVPbb80K+E69C7uw2n+ALr1j6meWE7qV3JbU04kCL8qhUkHn1A1Egy6zVJKO/p5k0zmRYur0RalCpfgRvzw==",
	"asset": "",
	"palette": "Velvet Cake",
	"time": 1765900000,
	"recipe_version": "1.0.0",
	"core_version": "0.6.0",
	"korvantix_version": "1.0.317"
};

// The targets this check holds the files to.
var checkSpec = {
    "key": "hbo",
    "label": "HBO streaming",
    "measure": "dialogue",
    "measureName": "dialogue",
    "unit": "LKFS",
    "target": -27,
    "tolerance": 2,
    "truePeak": -2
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
