#include "app/BuildInfo.h"

juce::String getBuildDateText()
{
    return juce::String (__DATE__) + " " + __TIME__;
}

juce::Time getBuildTime()
{
    // __DATE__ is "Mmm dd yyyy" (the day padded with a blank), __TIME__ "hh:mm:ss".
    auto date = juce::StringArray::fromTokens (__DATE__, " ", {});
    date.removeEmptyStrings();
    const auto time = juce::StringArray::fromTokens (__TIME__, ":", {});
    const auto month = juce::String ("JanFebMarAprMayJunJulAugSepOctNovDec").indexOf (date[0]) / 3;

    return juce::Time (date[2].getIntValue(), month, date[1].getIntValue(),
                       time[0].getIntValue(), time[1].getIntValue(), time[2].getIntValue(), 0, true);
}
