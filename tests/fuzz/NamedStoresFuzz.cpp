// The named-store reader on any store file, and a write on top of it: the
// entry written reads back, and no text entry of a validly encoded file is lost.

#include "support/FuzzSupport.h"

#include "app/NamedStores.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    // A file in UTF-16 (with its byte-order mark) whose surrogates are all
    // paired, or plain UTF-8. Other bytes are no text that could be written
    // back as it was, so only such files must keep every entry on a write.
    bool isValidText (const uint8_t* data, size_t size)
    {
        const bool little = size >= 2 && data[0] == 0xff && data[1] == 0xfe;
        const bool big = size >= 2 && data[0] == 0xfe && data[1] == 0xff;

        if (! little && ! big)
            return juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size);

        if (size % 2 != 0)
            return false;

        bool expectLow = false;

        for (size_t i = 2; i < size; i += 2)
        {
            const auto unit = little ? (data[i] | (data[i + 1] << 8)) : ((data[i] << 8) | data[i + 1]);
            const bool high = unit >= 0xd800 && unit <= 0xdbff, low = unit >= 0xdc00 && unit <= 0xdfff;

            if (low != expectLow || unit == 0)
                return false;

            expectLow = high;
        }

        return ! expectLow;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzing::initialise();

    static const auto folder = fuzzing::scratchFolder().getChildFile ("data");
    static NamedStores stores ([] { return folder; }, [] (const juce::String&) {});

    const juce::String store ("global_var");
    const auto file = stores.getStoreFile (store);
    folder.deleteRecursively();
    folder.createDirectory();
    file.replaceWithData (data, size);

    juce::NamedValueSet before;
    const bool wasObject = stores.getEntries (store, before);
    juce::String value;
    stores.getValue (store, "recipe_name", value);
    stores.readParsed (store);

    const juce::String key ("fuzz_written"), written (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5 Music \"\\\xe2\x82\xac"));

    if (! stores.setValue (store, key, written))
        return 0;

    juce::NamedValueSet after;
    juce::String readBack;

    if (! stores.getEntries (store, after) || ! stores.getValue (store, key, readBack) || readBack != written)
    {
        std::fprintf (stderr, "the written entry does not read back\n");
        std::abort();
    }

    if (wasObject && isValidText (data, size))
        for (const auto& entry : before)
            if (entry.name != juce::Identifier (key) && entry.value.isString()
                 && (! after.contains (entry.name) || after[entry.name].toString() != entry.value.toString()))
            {
                std::fprintf (stderr, "entry \"%s\" was lost on write\n", entry.name.toString().toRawUTF8());
                std::abort();
            }

    return 0;
}
