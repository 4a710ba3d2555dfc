#include "app/WebRequests.h"

#include "app/ServerSettings.h"

juce::String fetchUrlText (const juce::URL& url, bool usePost, int timeoutMs)
{
    const auto handling = usePost ? juce::URL::ParameterHandling::inPostData
                                  : juce::URL::ParameterHandling::inAddress;

    const auto options = juce::URL::InputStreamOptions (handling)
                             .withConnectionTimeoutMs (timeoutMs)
                             .withNumRedirectsToFollow (5);

    auto stream = url.createInputStream (options);

    if (stream == nullptr)
        return {};

    juce::MemoryBlock body;
    stream->readIntoMemoryBlock (body);

    if (body.isEmpty())
        return {};

    // A server's bytes need not be valid UTF-8: decode them leniently (the
    // framework's fromUTF8 would assert), up to a zero byte, and never past
    // the end, which the appended zero guards.
    const auto size = body.getSize();
    body.append ("", 1);
    const auto* text = static_cast<const char*> (body.getData());
    return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));
}

bool isServerOnline()
{
    return fetchUrlText (ServerSettings::getTimeUrl(), true).trim().getLargeIntValue() > 0;
}
