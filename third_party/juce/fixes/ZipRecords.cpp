/*
 * Finds a ZIP archive's central directory through the end record, walks its records one by one and
 * then checks the end records' figures against what the walk saw. A zip64 end record, when a
 * locator leads to one, supplies the directory's offset and bounds it by its own start. Records go
 * to the callback before any figure is compared with the walk, so a disagreement may be reported
 * after callbacks have run. Stopping at the record limit returns without that comparison.
 */
#include "KorvantixZipRecords.h"

#include <vector>

namespace korvantix::juce_fixes
{
    namespace
    {
        constexpr juce::uint32 directoryRecord = 0x02014b50, endRecord = 0x06054b50,
                               zip64Record = 0x06064b50, zip64Locator = 0x07064b50;
        constexpr int recordSize = 46, endSize = 22, locatorSize = 20, zip64Size = 56;

        // The last byte is the highest: the hexadecimal bytes 10 02 give 0x02, then 0x0210, which
        // is 528. At most 8 bytes fit.
        juce::uint64 littleEndian (const unsigned char* bytes, int count)
        {
            juce::uint64 value = 0;

            for (int i = count; --i >= 0;)
                value = (value << 8) | bytes[i];

            return value;
        }

        // A negative position or a short read counts as failure, so callers can pass a computed
        // position without testing it first.
        bool readAt (juce::InputStream& in, juce::int64 position, void* into, int count)
        {
            return position >= 0 && in.setPosition (position) && in.read (into, count) == count;
        }

        // The end record: the last one in the file's last 64 KiB + 22 bytes
        // (its comment is at most 65,535 bytes long); -1 for none.
        juce::int64 findEndRecord (juce::InputStream& in)
        {
            const auto size = in.getTotalLength();
            const auto tail = juce::jmin (size, (juce::int64) 65535 + endSize);
            std::vector<unsigned char> bytes ((size_t) juce::jmax ((juce::int64) 0, tail));

            if (size < endSize || ! readAt (in, size - tail, bytes.data(), (int) tail))
                return -1;

            // Starts at the last place where a whole end record fits and goes backwards. In a
            // 100-byte file without an archive comment, tail is 100, i starts at 78 and the answer
            // is 78.
            for (auto i = tail - endSize; i >= 0; --i)
                if (littleEndian (bytes.data() + i, 4) == endRecord)
                    return size - tail + i;

            return -1;
        }

        // What one end record states.
        struct Stated
        {
            juce::uint64 countOnDisk = 0, count = 0, size = 0, offset = 0;
        };

        juce::String entries (juce::int64 count)
        {
            return juce::String (count) + (count == 1 ? " entry" : " entries");
        }
    }

    CentralDirectory walkCentralDirectory (juce::InputStream& in,
                                           const std::function<void (const char* record, int nameLength)>& onRecord,
                                           juce::int64 maxRecords)
    {
        CentralDirectory result;
        const auto size = in.getTotalLength();
        const auto endAt = findEndRecord (in);
        unsigned char end[endSize], locator[locatorSize], zip64[zip64Size];

        if (endAt < 0 || ! readAt (in, endAt, end, endSize))
            return result;

        result.found = true;
        const Stated stated { littleEndian (end + 8, 2), littleEndian (end + 10, 2), littleEndian (end + 12, 4), littleEndian (end + 16, 4) };
        Stated stated64;

        // The locator stands right before the end record and names where the
        // zip64 end record starts, which is before the locator.
        const auto locatorAt = endAt - locatorSize;
        const auto hasZip64 = readAt (in, locatorAt, locator, locatorSize) && littleEndian (locator, 4) == zip64Locator;
        auto directoryEnd = endAt;

        if (hasZip64)
        {
            const auto zip64At = littleEndian (locator + 8, 8);

            // The first test keeps the sum in the second from wrapping: a position of 2^64 - 1
            // plus 56 would come out as 55 and look valid.
            if (zip64At >= (juce::uint64) size || zip64At + zip64Size > (juce::uint64) size)
            {
                result.disagreement = "The archive's zip64 end record lies past the end of the file";
                return result;
            }

            if (zip64At + zip64Size > (juce::uint64) locatorAt
                || ! readAt (in, (juce::int64) zip64At, zip64, zip64Size) || littleEndian (zip64, 4) != zip64Record)
            {
                result.disagreement = "The archive has no zip64 end record where its locator places it";
                return result;
            }

            stated64 = { littleEndian (zip64 + 24, 8), littleEndian (zip64 + 32, 8), littleEndian (zip64 + 40, 8), littleEndian (zip64 + 48, 8) };
            directoryEnd = (juce::int64) zip64At;
        }

        // The walk reads the records one after the other, a block at a time.
        juce::BufferedInputStream records (in, 1 << 16);
        // Clamped before the cast, so a huge offset cannot turn negative. One beyond the file
        // becomes the file's size, where no record can be read.
        auto start = (juce::int64) juce::jmin (hasZip64 ? stated64.offset : stated.offset, (juce::uint64) size);
        unsigned char signature[4];

        // As JUCE's reader always took them: some writers place the directory
        // at the end of its first record's signature.
        if (start >= 4 && ! (readAt (records, start, signature, 4) && littleEndian (signature, 4) == directoryRecord)
            && readAt (records, start - 4, signature, 4) && littleEndian (signature, 4) == directoryRecord)
            start -= 4;

        std::vector<char> record (recordSize + 65535);
        auto* fixed = reinterpret_cast<unsigned char*> (record.data());
        auto position = start;

        while (position + recordSize <= directoryEnd && readAt (records, position, fixed, recordSize)
               && littleEndian (fixed, 4) == directoryRecord)
        {
            // The lengths of the name, extra field and comment stand at bytes 28, 30 and 32. A
            // record at 100 with a 9-byte name, no extra field and a 4-byte comment puts next at
            // 100 + 46 + 9 + 0 + 4 = 159.
            const auto nameLength = (int) littleEndian (fixed + 28, 2);
            const auto next = position + recordSize + nameLength + (juce::int64) littleEndian (fixed + 30, 2)
                            + (juce::int64) littleEndian (fixed + 32, 2);

            // A record that runs past the directory's end or has a cut-off name is neither counted
            // nor passed on, and position stays at its start.
            if (next > directoryEnd || records.read (record.data() + recordSize, nameLength) != nameLength)
                break;

            // The record over the limit is counted but not passed on: with a limit of 2, the third
            // one returns with records at 3, which tells the caller that the walk was cut.
            if (++result.records > maxRecords)
                return result;

            // The buffer is reused for the next record, so the callback must copy what it keeps.
            // The name starts at byte 46 and has no terminator of its own.
            if (onRecord != nullptr)
                onRecord (record.data(), nameLength);

            position = next;
        }

        // Each field of the end record either says what the directory holds
        // or, with a zip64 end record to say it, is all ones; a count that
        // holds only the low 16 bits of the real one wrapped.
        const auto walked = position - start;
        const auto holds = "The archive's directory holds " + entries (result.records);
        const auto agrees = [&] (juce::uint64 field, juce::uint64 value, int bits)
        {
            // For 16 bits, ones is 65,535. A directory of 65,537 records agrees with a field of 1,
            // its low 16 bits, and also with 65,535 when there is a zip64 end record.
            const auto ones = (juce::uint64 (1) << bits) - 1;
            return field == (value & ones) || (hasZip64 && field == ones);
        };

        // The zip64 figures are full width and must match exactly. The tests run from counts to
        // sizes to offsets, and the first mismatch is the one reported.
        if (hasZip64 && stated64.count != (juce::uint64) result.records)
            result.disagreement = holds + ", but its zip64 end record counts " + juce::String (stated64.count);
        else if (hasZip64 && stated64.countOnDisk != (juce::uint64) result.records)
            result.disagreement = holds + ", but its zip64 end record counts " + juce::String (stated64.countOnDisk) + " on this disk";
        else if (! agrees (stated.count, (juce::uint64) result.records, 16))
            result.disagreement = holds + ", but its end record counts " + juce::String (stated.count);
        else if (! agrees (stated.countOnDisk, (juce::uint64) result.records, 16))
            result.disagreement = holds + ", but its end record counts " + juce::String (stated.countOnDisk) + " on this disk";
        else if (hasZip64 && stated64.size != (juce::uint64) walked)
            result.disagreement = holds + " in " + juce::String (walked) + " bytes, but its zip64 end record gives it " + juce::String (stated64.size);
        else if (! agrees (stated.size, (juce::uint64) walked, 32))
            result.disagreement = holds + " in " + juce::String (walked) + " bytes, but its end record gives it " + juce::String (stated.size);
        else if (hasZip64 && ! agrees (stated.offset, stated64.offset, 32))
            result.disagreement = "The archive's end record places its directory at byte " + juce::String (stated.offset)
                                + ", but its zip64 end record at byte " + juce::String (stated64.offset);

        return result;
    }
}
