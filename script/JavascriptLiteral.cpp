#include "script/JavascriptLiteral.h"

juce::String toJavascriptStringLiteral (const juce::String& text)
{
    // The interpreter reads its string literals with the JSON string reader, so
    // the JSON writer's escaping is exactly what it accepts.
    return juce::JSON::toString (juce::var (text), true);
}
