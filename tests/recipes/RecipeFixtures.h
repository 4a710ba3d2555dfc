#pragma once

#include "TestSigning.h"

#include <map>

/*  Signed recipe files for the recipe operation tests: a header with the keys
    the operations read, signed with a test key the way the signing tool does
    it (the flavour stands empty while the digest is taken).
*/
namespace recipes_testing
{
    struct RecipeSpec
    {
        std::string uuid = "0123456789abcdef0123456789abcdef";
        std::string time = "1700000000";          ///< JSON text: a number, or a quoted text
        std::string os = "linux,windows";
        std::string coreVersion = "0.6.0";
        std::string type = "default";
        std::string chef = "tester";
        std::string title = "Test recipe";
        std::string palette;
        std::string functions = "main";
        std::string body = "function main()\r\n{\r\n    echo (\"hello\");\r\n}\r\n";
        /** Written as they stand, one header line each, before "chef". */
        std::vector<std::string> extraLines;

        /** The recipe text, its flavour signed by key (or left empty without one). */
        std::string text (const TestKey* key) const;
    };

    /** Writes the recipe signed by key into file (making its folder); returns file. */
    juce::File writeRecipe (const juce::File& file, const RecipeSpec& spec, const TestKey& key);

    /** Writes text as it stands. */
    juce::File writeText (const juce::File& file, const std::string& text);
}
