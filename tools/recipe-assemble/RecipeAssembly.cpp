/*
 * Builds a recipe's text from its source, putting the lines of shared files in place of the
 * include lines. Each file passes readText and then splitLines, so bad bytes and stray carriage
 * returns are refused before the text is used. assemble accepts the result only when its header
 * can be read and the flavour there is empty. withoutFlavour and firstDifferingLine let a signed
 * recipe be compared with its assembly.
 */
#include "RecipeAssembly.h"

#include "platform/FileOperations.h"
#include "recipes/RecipeFile.h"

namespace
{
    /** The file's lines without their line ends; false when a carriage return
        stands anywhere but before a line feed. */
    bool splitLines (const juce::String& text, juce::StringArray& lines)
    {
        const auto normalised = text.replace ("\r\n", "\n");

        if (normalised.containsChar ('\r'))
            return false;

        // A text of a, LF, b, LF splits into a, b and an empty last piece, which is dropped below.
        // A blank line before the end stays, as only one piece is removed.
        lines = juce::StringArray::fromTokens (normalised, "\n", {});

        // The line feed that ends the last line opens no line of its own.
        if (normalised.endsWithChar ('\n'))
            lines.remove (lines.size() - 1);

        return true;
    }

    /** The included name, or the empty text when the line includes nothing. */
    juce::String includedName (const juce::String& line)
    {
        // Only the end is trimmed, so an indented directive is ordinary text. The directive ends
        // in a space: a line with no name after it loses that space here and is ordinary text too.
        const auto trimmed = line.trimEnd();
        return trimmed.startsWith (RecipeAssembly::includeDirective)
                   ? trimmed.substring ((int) std::strlen (RecipeAssembly::includeDirective)).trim()
                   : juce::String();
    }

    /** A name below the recipes folder: plain letters, digits and "._-/",
        no empty, "." or ".." part, not absolute. */
    bool isPlainRelativeName (const juce::String& name)
    {
        if (name.isEmpty() || ! name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/"))
            return false;

        // An absolute name fails here, as its leading slash makes the first part empty;
        // shared/../a.js fails on its middle part.
        for (const auto& part : juce::StringArray::fromTokens (name, "/", {}))
            if (part.isEmpty() || part == "." || part == "..")
                return false;

        return true;
    }

    bool readLines (const juce::File& file, juce::StringArray& lines, juce::String& error)
    {
        juce::String text;

        if (! RecipeAssembly::readText (file, text, error))
            return false;

        if (! splitLines (text, lines))
        {
            error = file.getFullPathName() + " has a carriage return that ends no line";
            return false;
        }

        return true;
    }
}

bool RecipeAssembly::readText (const juce::File& file, juce::String& text, juce::String& error)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    // isByteOrderMark looks at three bytes, hence the size test. A zero byte has its own check
    // because it is valid UTF-8 but would end the string early.
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
        error = file.getFullPathName() + " starts with a byte-order mark";
    else if (std::find (data, data + size, '\0') != data + size)
        error = file.getFullPathName() + " holds a zero byte";
    else if (! juce::CharPointer_UTF8::isValidString (data, (int) size))
        error = file.getFullPathName() + " is not UTF-8 text";

    // error is the caller's string and is tested here, so it must be empty on entry or a good file
    // is refused.
    if (error.isNotEmpty())
        return false;

    text = juce::String::fromUTF8 (data, (int) size);
    return true;
}

RecipeAssembly::Result RecipeAssembly::assemble (const juce::File& sourceFile, const juce::File& recipesFolder)
{
    Result result;
    juce::StringArray source;

    if (! readLines (sourceFile, source, result.error))
        return result;

    juce::StringArray assembled;

    for (int i = 0; i < source.size(); ++i)
    {
        const auto name = includedName (source[i]);

        if (name.isEmpty())
        {
            assembled.add (source[i]);
            continue;
        }

        const auto where = sourceFile.getFileName() + " line " + juce::String (i + 1) + ": ";

        if (! isPlainRelativeName (name))
        {
            result.error = where + "\"" + name + "\" is no plain name below " + recipesFolder.getFullPathName();
            return result;
        }

        juce::StringArray included;

        if (! readLines (FileOperations::pathFrom (recipesFolder, name), included, result.error))
        {
            result.error = where + result.error;
            return result;
        }

        // Refusing nested includes keeps the assembly one level deep, so files cannot include each
        // other in a circle.
        for (const auto& line : included)
        {
            if (includedName (line).isNotEmpty())
            {
                result.error = where + name + " includes another file; shared helpers include nothing";
                return result;
            }
        }

        assembled.addArray (included);
    }

    // Joining puts CR LF between the lines only; the one added ends the last line. Whichever line
    // ends the sources use, the result is the same.
    result.text = assembled.joinIntoString ("\r\n") + "\r\n";
    const auto header = readRecipeHeader (result.text);

    // A missing flavour would also read as empty text, so the key's presence is asked for
    // separately.
    if (! header.isObject())
        result.error = sourceFile.getFileName() + " has no readable header";
    else if (! header.getDynamicObject()->hasProperty ("flavour") || header["flavour"].toString().isNotEmpty())
        result.error = sourceFile.getFileName() + ": the header's \"flavour\" must be empty (\"\") in the source";

    if (result.error.isNotEmpty())
        result.text.clear();

    return result;
}

juce::String RecipeAssembly::withoutFlavour (const juce::String& recipeText)
{
    const auto flavour = readRecipeHeader (recipeText)["flavour"].toString();
    // Cuts the first place where the flavour's value occurs in the text: "flavour": "ab12" becomes
    // "flavour": "".
    const auto at = flavour.isNotEmpty() ? recipeText.indexOf (flavour) : -1;

    return at >= 0 ? recipeText.substring (0, at) + recipeText.substring (at + flavour.length()) : recipeText;
}

int RecipeAssembly::firstDifferingLine (const juce::String& a, const juce::String& b)
{
    if (a == b)
        return 0;

    const auto linesOfA = juce::StringArray::fromTokens (a, "\n", {});
    const auto linesOfB = juce::StringArray::fromTokens (b, "\n", {});
    // Splitting at LF leaves a CR on its line, so LF and CR LF line ends count as a difference.
    // When one text is the start of the other, as a against a LF b, line stops at 1 and the answer
    // is 2, the first line that only one of them has.
    int line = 0;

    while (line < linesOfA.size() && line < linesOfB.size() && linesOfA[line] == linesOfB[line])
        ++line;

    return line + 1;
}
