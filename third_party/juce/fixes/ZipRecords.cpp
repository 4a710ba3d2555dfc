#include "KorvantixZipRecords.h"

#include <algorithm>
#include <limits>

namespace korvantix::juce_fixes
{
    namespace
    {
        juce::uint64 littleEndian (const unsigned char* bytes, int count)
        {
            juce::uint64 value = 0;

            for (int i = count; --i >= 0;)
                value = (value << 8) | bytes[i];

            return value;
        }

        bool readAt (juce::InputStream& in, juce::int64 position, unsigned char* into, int count)
        {
            return position >= 0 && in.setPosition (position) && in.read (into, count) == count;
        }
    }

    void readZip64EndRecord (juce::InputStream& in, juce::int64 endRecord, int& numEntries, juce::int64& centralDirectory)
    {
        if (numEntries != 0xffff && centralDirectory != 0xffffffff)
            return;

        // The locator stands right before the end record and names where the
        // zip64 end record starts, which is before the locator.
        constexpr int locatorSize = 20, recordSize = 56;
        unsigned char locator[locatorSize], record[recordSize];
        const auto locatorAt = endRecord - locatorSize;

        if (! readAt (in, locatorAt, locator, locatorSize) || littleEndian (locator, 4) != 0x07064b50)
            return;

        const auto recordAt = littleEndian (locator + 8, 8);

        if (locatorAt < recordSize || recordAt > (juce::uint64) (locatorAt - recordSize)
            || ! readAt (in, (juce::int64) recordAt, record, recordSize) || littleEndian (record, 4) != 0x06064b50)
            return;

        // The directory lies before its end record.
        const auto directoryAt = littleEndian (record + 48, 8);

        if (directoryAt > recordAt)
            return;

        numEntries = (int) std::min (littleEndian (record + 32, 8), (juce::uint64) std::numeric_limits<int>::max());
        centralDirectory = (juce::int64) directoryAt;
    }
}
