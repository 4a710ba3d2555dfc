/*
 * Builds the text of test recipes and writes it to disk. The text is first put together with an
 * empty flavour; given a key, the payload made from exactly that text is signed and the result
 * takes the place of the empty flavour.
 */
#include "RecipeFixtures.h"

namespace recipes_testing
{
    std::string RecipeSpec::text (const TestKey* key) const
    {
        const std::string n = "\r\n";
        // The time goes in without quotes of its own, so 100 becomes a JSON number and "\"9\"" a
        // JSON text.
        std::string head = "header={" + n
                         + "\t\"title\": \"" + title + "\"," + n
                         + "\t\"description\": \"A recipe for tests\"," + n
                         + "\t\"instructions\": \"Press Start\"," + n
                         + "\t\"type\": \"" + type + "\"," + n
                         + "\t\"functions\": \"" + functions + "\"," + n
                         + "\t\"os\": \"" + os + "\"," + n
                         + "\t\"palette\": \"" + palette + "\"," + n
                         + "\t\"core_version\": \"" + coreVersion + "\"," + n
                         + "\t\"uuid\": \"" + uuid + "\"," + n
                         + "\t\"time\": " + time + "," + n;

        for (const auto& line : extraLines)
            head += "\t" + line + "," + n;

        const auto spiceLine = key != nullptr ? key->getSpice() : std::string();
        const auto unsignedText = head + "\t\"chef\": \"" + chef + "\"," + n
                                + "\t\"spice\": \"" + spiceLine + "\"," + n
                                + "\t\"flavour\": \"\"" + n
                                + "};" + n + body;

        if (key == nullptr)
            return unsignedText;

        // The search text must match the flavour line above letter for letter, or the signature
        // finds no place to go.
        return replaced (unsignedText, "\"flavour\": \"\"",
                         "\"flavour\": \"" + key->signValue (makePayload (unsignedText, uuid)) + "\"");
    }

    juce::File writeText (const juce::File& file, const std::string& text)
    {
        file.getParentDirectory().createDirectory();
        // Raw bytes keep the CRLF line ends, which belong to the text handed to makePayload.
        file.replaceWithData (text.data(), text.size());
        return file;
    }

    juce::File writeRecipe (const juce::File& file, const RecipeSpec& spec, const TestKey& key)
    {
        return writeText (file, spec.text (&key));
    }
}
