#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Texts as the null-ended array of char* that posix_spawn and exec take (an
    argument vector, or an environment of "NAME=value" texts). The pointers
    point into the copies it keeps, so it is neither copied nor moved. */
class ArgumentVector
{
public:
    explicit ArgumentVector (const juce::StringArray& parts)
    {
        texts.reserve ((size_t) parts.size());

        for (auto& part : parts)
            texts.push_back (part.toStdString());

        pointAtTexts();
    }

    explicit ArgumentVector (std::vector<std::string> parts) : texts (std::move (parts))
    {
        pointAtTexts();
    }

    char** get() noexcept               { return pointers.data(); }

private:
    void pointAtTexts()
    {
        pointers.reserve (texts.size() + 1);

        for (auto& text : texts)
            pointers.push_back (text.data());

        pointers.push_back (nullptr);
    }

    std::vector<std::string> texts;
    std::vector<char*> pointers;

    JUCE_DECLARE_NON_COPYABLE (ArgumentVector)
};
