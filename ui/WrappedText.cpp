#include "ui/WrappedText.h"

#include <algorithm>
#include <cmath>

namespace
{
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    /** Collects lines until the limit; past it, only notes that more came. */
    struct LineSink
    {
        WrappedText& result;
        int maxLines;

        bool full() const noexcept      { return maxLines > 0 && result.lines.size() >= maxLines; }

        bool add (const juce::String& line)
        {
            if (full())
            {
                result.complete = false;
                return false;
            }

            result.lines.add (line);
            return true;
        }
    };

    /** Adds the pieces of a word that is wider than a line, each as long as
        fits (at least one character), or up to the last "/" that fits, so
        that a path breaks between its folders; the last piece is left in
        rest. One walk over the word: the glyph offsets are measured once. */
    bool breakWord (const juce::String& word, const juce::Font& font, float width, LineSink& sink, juce::String& rest)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (word, glyphs, offsets);

        const int count = word.length();

        if (offsets.size() != count + 1)
        {
            rest = word;
            return true;
        }

        auto start = word.getCharPointer();
        int first = 0;

        while (first < count)
        {
            auto end = start, afterSlash = start;
            int last = first, lastAfterSlash = first;

            do
            {
                const auto slash = *end == '/';
                ++end;
                ++last;

                if (slash)
                {
                    afterSlash = end;
                    lastAfterSlash = last;
                }
            }
            while (last < count && offsets[last + 1] - offsets[first] <= width);

            if (last == count)
            {
                rest = juce::String (start, end);
                return true;
            }

            // Not after a leading "/" alone, which would make a line of it.
            if (lastAfterSlash > first + 1)
            {
                end = afterSlash;
                last = lastAfterSlash;
            }

            const juce::String piece (start, end);

            if (! sink.add (piece))
                return false;

            start = end;
            first = last;
        }

        return true;
    }

    /** "-23", "+0.4", "1,5": a word that is a number, with its sign. */
    bool isNumber (const juce::String& word)
    {
        auto p = word.getCharPointer();

        if (*p == '-' || *p == '+' || *p == (juce::juce_wchar) 0x2212)
            ++p;

        bool digits = false;

        for (; ! p.isEmpty(); ++p)
        {
            if (p.isDigit())
                digits = true;
            else if (*p != '.' && *p != ',')
                return false;
        }

        return digits;
    }

    /** A number and its unit ("-23 LUFS", "0.4 LU") read as one: a word
        that is a number keeps the word after it, when that starts with a
        letter, on its line. A pair wider than a whole line stays two words. */
    template <typename Fits>
    juce::StringArray bindNumbersToUnits (const juce::StringArray& words, Fits&& fits)
    {
        juce::StringArray units;
        units.ensureStorageAllocated (words.size());

        for (int i = 0; i < words.size(); ++i)
        {
            const auto& word = words.getReference (i);

            if (i + 1 < words.size() && isNumber (word) && juce::CharacterFunctions::isLetter (words[i + 1][0]))
            {
                const auto pair = word + " " + words[i + 1];

                if (fits (pair))
                {
                    units.add (pair);
                    ++i;
                    continue;
                }
            }

            units.add (word);
        }

        return units;
    }

    /** Whether the line ends a clause of a summary ("3 within target,",
        "12 media files:"): what follows it is a count or a verdict of its own. */
    bool endsClause (const juce::String& text)
    {
        const auto last = text.getLastCharacter();
        return last == ',' || last == ';' || last == ':';
    }

    /** The last line made to end in "…", words (or, for one long word,
        characters) taken off until it fits. Where the line holds the end of
        a clause, it ends there: half a count ("4 not…") says something
        else than the whole one. */
    void endWithEllipsis (juce::StringArray& lines, const juce::Font& font, float width)
    {
        if (lines.isEmpty())
            return;

        auto last = lines[lines.size() - 1].trimEnd();

        while (last.isNotEmpty() && font.getStringWidthFloat (last + ellipsis) > width)
        {
            const auto space = last.lastIndexOfChar (' ');
            last = (space > 0 ? last.substring (0, space) : last.dropLastCharacters (1)).trimEnd();
        }

        auto wholeClauses = last;

        while (wholeClauses.containsChar (' ') && ! endsClause (wholeClauses))
            wholeClauses = wholeClauses.substring (0, wholeClauses.lastIndexOfChar (' ')).trimEnd();

        if (endsClause (wholeClauses) && font.getStringWidthFloat (wholeClauses + " " + ellipsis) <= width)
            last = wholeClauses + " ";

        lines.set (lines.size() - 1, last + ellipsis);
    }

    /** Where the longest path of the text lies (at least four parts between
        "/", such as "/home/a/output/ebu-r128"), and its parts. A folder's
        name may hold spaces ("/home/a/my mixes/season two"): the path goes
        on over the words up to the last one that a "/" inside continues,
        but never into a word that starts a path of its own or past a word
        that ends a clause. */
    struct PathInText
    {
        int start = -1, end = -1;
        juce::StringArray parts;
    };

    PathInText findLongestPath (const juce::String& text)
    {
        // Read by index: a juce::String's own index walks its UTF-8 from the start.
        const auto utf32 = text.toUTF32();
        const auto* chars = utf32.getAddress();
        const auto length = (int) utf32.length();

        struct Word { int start, end; bool holdsSlash; };
        juce::Array<Word> words;

        for (int i = 0, wordStart = 0; i <= length; ++i)
        {
            if (i < length && ! juce::CharacterFunctions::isWhitespace (chars[i]))
                continue;

            if (i > wordStart)
                words.add ({ wordStart, i, std::find (chars + wordStart, chars + i, (juce::juce_wchar) '/') != chars + i });

            wordStart = i + 1;
        }

        const auto endsClause = [&] (const Word& w) { return chars[w.end - 1] == ',' || chars[w.end - 1] == ';' || chars[w.end - 1] == ':'; };
        PathInText found;

        for (int w = 0; w < words.size(); ++w)
        {
            if (! words[w].holdsSlash)
                continue;

            auto last = w;

            for (int next = w + 1; next < words.size() && ! endsClause (words[next - 1]) && chars[words[next].start] != '/'; ++next)
                if (words[next].holdsSlash)
                    last = next;

            const auto start = words[w].start, end = words[last].end;

            if (end - start > found.end - found.start)
            {
                auto parts = juce::StringArray::fromTokens (text.substring (start, end), "/", {});

                if (parts.size() >= 4)
                    found = { start, end, std::move (parts) };
            }

            w = last;
        }

        return found;
    }

    /** The text with its longest path shortened in the middle, one folder
        more each time, as long as its first folder and last name stay:
        "/home/a/.config/data/output/ebu-r128" becomes "/home/a/…/data/output/ebu-r128",
        then "/home/a/…/output/ebu-r128", "/home/…/output/ebu-r128" and so on
        down to "/…/ebu-r128". The words
        around it, where the verdict and the counts are, are kept whole. */
    juce::StringArray withPathShortened (const juce::String& text)
    {
        juce::StringArray shortened;
        const auto path = findLongestPath (text);

        if (path.start < 0)
            return shortened;

        auto head = path.parts, tail = path.parts;
        const int middle = path.parts.size() / 2;
        head.removeRange (middle, path.parts.size());
        tail.removeRange (0, middle);

        const auto before = text.substring (0, path.start), after = text.substring (path.end);
        const auto add = [&] { shortened.add (before + head.joinIntoString ("/") + "/" + ellipsis + "/" + tail.joinIntoString ("/") + after); };

        // The folders next to the end go first, then those after the first
        // one; the first folder and the last name go last.
        for (const int keep : { 2, 1 })
        {
            while (tail.size() > keep)
            {
                tail.remove (0);
                add();
            }

            while (head.size() > keep)
            {
                head.remove (head.size() - 1);
                add();
            }
        }

        return shortened;
    }
}

juce::String WrappedText::bounded (const juce::String& text)
{
    auto p = text.getCharPointer();
    int length = 0, word = 0;

    // Most texts need nothing: they are returned as they are, unshared.
    for (auto q = p; ! q.isEmpty() && length <= maxLength; ++q, ++length)
    {
        word = q.isWhitespace() ? 0 : word + 1;

        if (word > maxWordLength)
            break;
    }

    if (length <= maxLength && word <= maxWordLength)
        return text;

    juce::String result;
    // Room for all of it up front: JUCE grows a string by what is appended,
    // not by doubling, so appending char by char would copy it each time.
    const auto kept = juce::jmin (text.getNumBytesAsUTF8(), (size_t) maxLength * 4);
    result.preallocateBytes (kept + kept / (size_t) maxWordLength + 16);
    length = 0;
    word = 0;

    for (; ! p.isEmpty(); ++p)
    {
        // The ellipsis ends the word it follows: it counts as its letter.
        const auto c = length == maxLength ? ellipsis[0] : *p;

        if (juce::CharacterFunctions::isWhitespace (c))
        {
            word = 0;
        }
        else if (++word > maxWordLength)
        {
            result << '\n';
            word = 1;
        }

        result += c;

        if (++length > maxLength)
            break;
    }

    return result;
}

WrappedText WrappedText::wrap (const juce::String& text, const juce::Font& font, float width, int maxLines)
{
    WrappedText result;
    result.fontHeight = font.getHeight();
    LineSink sink { result, maxLines };

    const auto fits = [&] (const juce::String& line) { return font.getStringWidthFloat (line) <= width; };

    juce::StringArray paragraphs;
    paragraphs.addLines (text);

    for (const auto& paragraph : paragraphs)
    {
        auto words = juce::StringArray::fromTokens (paragraph, " \t", {});
        words.removeEmptyStrings();
        const auto units = bindNumbersToUnits (words, fits);
        juce::String line;

        for (const auto& word : units)
        {
            if (line.isNotEmpty() && fits (line + " " + word))
            {
                line << " " << word;
                continue;
            }

            if (line.isNotEmpty() && ! sink.add (line))
                return result;

            line = {};

            if (fits (word))
                line = word;
            else if (! breakWord (word, font, width, sink, line))
                return result;
        }

        if (! sink.add (line))
            return result;
    }

    return result;
}

WrappedText WrappedText::fit (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                              float largestHeight, float smallestHeight, int maxLines)
{
    // A little room, so that a line measured to fit is never cut when drawn.
    const auto width = area.getWidth() - 0.5f;

    for (auto height = largestHeight;; height -= 1.0f)
    {
        const auto last = height <= smallestHeight;
        height = juce::jmax (height, smallestHeight);

        const auto sized = font.withHeight (height);
        auto capacity = (int) std::floor (area.getHeight() / height + 1.0e-3f);

        if (maxLines > 0)
            capacity = juce::jmin (capacity, maxLines);

        if (capacity > 0 && width > 0.0f)
        {
            auto wrapped = wrap (text, sized, width, capacity);

            if (wrapped.complete)
                return wrapped;

            if (last)
            {
                // A long path gives way first; the rest of the text stays whole.
                auto shortest = text;

                for (const auto& shorter : withPathShortened (text))
                {
                    auto fitted = wrap (shorter, sized, width, capacity);

                    if (fitted.complete)
                    {
                        fitted.complete = false;
                        return fitted;
                    }

                    shortest = shorter;
                }

                if (shortest != text)
                    wrapped = wrap (shortest, sized, width, capacity);

                wrapped.complete = false;
                endWithEllipsis (wrapped.lines, sized, width);
                return wrapped;
            }
        }
        else if (last)
        {
            WrappedText nothing;
            nothing.fontHeight = height;
            nothing.complete = text.trim().isEmpty();
            return nothing;
        }
    }
}

void WrappedText::draw (juce::Graphics& g, const juce::Font& font, juce::Rectangle<float> area, juce::Justification justification) const
{
    g.setFont (font.withHeight (fontHeight));

    const auto block = fontHeight * (float) lines.size();
    auto y = area.getY();

    if (justification.testFlags (juce::Justification::verticallyCentred))
        y += (area.getHeight() - block) * 0.5f;
    else if (justification.testFlags (juce::Justification::bottom))
        y += area.getHeight() - block;

    const juce::Justification eachLine (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);

    for (const auto& line : lines)
    {
        g.drawText (line, juce::Rectangle<float> (area.getX(), y, area.getWidth(), fontHeight), eachLine, false);
        y += fontHeight;
    }
}
