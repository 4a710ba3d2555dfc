// The named-store reader on any store file, and a write on top of it: the
// entry written reads back, and no text entry the file held is lost.

#include "support/FuzzSupport.h"

#include "app/NamedStores.h"

#include <cstdio>
#include <cstdlib>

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

    if (wasObject)
        for (const auto& entry : before)
            if (entry.name != juce::Identifier (key) && entry.value.isString()
                 && (! after.contains (entry.name) || after[entry.name].toString() != entry.value.toString()))
            {
                std::fprintf (stderr, "entry \"%s\" was lost on write\n", entry.name.toString().toRawUTF8());
                std::abort();
            }

    return 0;
}
