#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/*  A recipe is one UTF-8 text file (".recipe") that is both a JavaScript
    program and a signed document. It opens with

        header={ ...JSON...
        };

    The header is the JSON object after the first "header=" of the text; it
    ends at the first line feed followed by "};" anywhere in the text, so that
    sequence must not occur inside the header. The script functions follow.
    Whole-file readers accept UTF-16 and a UTF-8 byte-order mark as
    juce::File::loadFileAsString does; the header-only reader takes the bytes
    as UTF-8, so recipes should be plain UTF-8 for both to agree.

    Everything here is a pure function of its arguments (apart from reading
    the file) and may be called from any thread.
*/

/** The 20 header keys that a header object made by the signature check holds,
    in this order; a key the file lacks is present with a void value. Other
    keys (such as an installer's "calls") may stand in a file's header. */
inline constexpr std::array<const char*, 20> RecipeHeaderKeys
{
    "title", "description", "instructions", "tags", "type", "functions", "dependencies",
    "ignore_dependencies", "cmds_install", "os", "chef", "uuid", "flavour", "spice",
    "asset", "palette", "time", "recipe_version", "core_version", "korvantix_version"
};

/** Recipes are texts of some dozen kilobytes: a file larger than this is
    refused before it is read, wherever a whole recipe is read (adding,
    selecting, running), and no header read goes further. */
inline constexpr juce::int64 maxRecipeFileBytes = juce::int64 (16) << 20;

/** The whole recipe file as text, decoded as juce::File::loadFileAsString
    does; nothing when it is no regular file (a pipe or a device never ends),
    cannot be read, or is larger than maxRecipeFileBytes, with the reason in
    problem, worded as the verifier's messages are. */
std::optional<juce::String> readRecipeFile (const juce::File& recipeFile, juce::String& problem);

/** Every regular file named "*.recipe" in the folder and its sub-folders,
    through the program's one folder walk (each folder once, links
    followed), in the walk's order. */
juce::Array<juce::File> findRecipeFiles (const juce::File& folder);

/** The header object of a recipe text, or a void value when the text has no
    "header=", no line feed + "};" after which the object could end, or a
    header that is not valid JSON or exceeds NestingLimits::recipeHeader
    (more than 256 levels deep or larger than 1 MiB). */
juce::var readRecipeHeader (const juce::String& recipeText);

/** The beginning of a recipe file, read in 2048-byte steps until the header
    end (line feed + "};") has been read: at least the whole header and up to
    2047 bytes more, or the whole file when it has no header end. Reading stops
    at a read error with what was read so far, and once more has been read
    than a header may hold (NestingLimits::recipeHeader), so a large file
    without a header end is never read whole. The empty text when the file is
    no regular file or cannot be opened. */
juce::String readRecipeHeaderFromFile (const juce::File& recipeFile);

/** The same, telling in bytesRead how much it took from the file (zero bytes
    included), so that a caller can see the read was bounded. */
juce::String readRecipeHeaderFromFile (const juce::File& recipeFile, juce::int64& bytesRead);

/** The most readRecipeHeaderFromFile reads of any file. */
juce::int64 getMostHeaderBytesRead();

/** A new object holding each of the RecipeHeaderKeys, in order, with the
    header's value for it (void where the header lacks it, or is no object). */
juce::var copyRecipeHeaderKeys (const juce::var& header);

/** One cookbook entry: the header keys of one recipe plus the keys the
    cookbook adds. A juce::var holding a juce::DynamicObject. */
namespace RecipeRecord
{
    /** Full path of the local recipe file. */
    inline constexpr const char* filepath            = "filepath";
    /** Comma list of the recipe's dependencies that are not yet available. */
    inline constexpr const char* installDependencies = "install_dependencies";
    /** The row's badge: "install", "download" or "update". */
    inline constexpr const char* icon                = "icon";
    /** Download address of an online recipe. */
    inline constexpr const char* url                 = "url";

    /** A record of a local recipe: every header key with the header's value
        (void where it lacks one) and "filepath". */
    juce::var fromHeader (const juce::var& header, const juce::File& recipeFile);
}
