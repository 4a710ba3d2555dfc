// The JSON natives called directly, as the bridge calls them. The input is a
// JSON text, what stringToObject gets; a few bytes taken from its end pick the
// index, name, flag and decimal places for the other natives' calls, which
// then work on the parsed value.

#include "support/FuzzSupport.h"

#include "script/CoreJS.h"
#include "script/natives/JsonNatives.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace
{
    using Native = juce::var (*) (CoreJS_Api&, const NativeArguments&);

    // A native call with the recipe's arguments behind the bridge's three.
    juce::var call (Native native, std::vector<juce::var> arguments)
    {
        static CoreJS job ("header={\n};\nfunction main() {}\n", "{}", "{}", "{}", 0, false, "main");

        arguments.insert (arguments.begin(), { juce::var ("entry"), juce::var ("job"), juce::var ("native") });
        const NativeArguments args (juce::var(), arguments.data(), (int) arguments.size());
        return native (job.apiState, args);
    }

    // The names a recipe might pass: none, plain, non-ASCII, beyond U+FFFF.
    const char* const names[] = { "", "a", "b", "x", "title", "\xc3\xbc", "\xf0\x9f\x8e\xb5", "a b", "0" };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzing::initialise();
    namespace J = JsonNatives;

    FuzzedDataProvider input (data, size);
    const auto index = input.ConsumeIntegralInRange<int> (-2, 40);
    const auto places = input.ConsumeIntegralInRange<int> (-5, 40);
    const auto oneLine = input.ConsumeBool();
    const auto* nameText = names[input.ConsumeIntegralInRange<size_t> (0, std::size (names) - 1)];
    const juce::var name { juce::String (juce::CharPointer_UTF8 (nameText)) };
    const auto bytes = input.ConsumeRemainingBytes<uint8_t>();
    const juce::var text (fuzzing::toText (bytes.data(), bytes.size()));

    J::compactJsonText (text.toString());

    const auto value = call (J::stringToObject, { text });
    const auto other = call (J::stringToObject, { text });

    call (J::objectToString, { value, oneLine, places });
    call (J::getObjectSize, { value });
    call (J::getObjectKeyIndex, { value, name });
    call (J::getObjectKey, { value, index });
    const auto member = call (J::getObjectValue, { value, index });
    call (J::mergeObject, { value, member });
    call (J::mergeObject, { member, other });
    call (J::setObjectValue, { value, index, other });
    call (J::setObjectKey, { value, index, name });
    call (J::removeProperty, { value, name });
    call (J::objectToString, { value, ! oneLine, places });

    return 0;
}
