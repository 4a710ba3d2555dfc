/*
 * Turns base64 text into bytes by collecting four 6-bit values at a time and packing them into
 * three bytes. base64Decode drives the loop, valueOf tells it where the text ends, and appendGroup
 * writes both the full groups and a shorter last one.
 */
#include "app/Base64.h"

#include <array>

namespace
{
    constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    int valueOf (unsigned char c) noexcept
    {
        if (c >= 'A' && c <= 'Z')  return c - 'A';
        if (c >= 'a' && c <= 'z')  return c - 'a' + 26;
        if (c >= '0' && c <= '9')  return c - '0' + 52;
        if (c == '+')              return 62;
        if (c == '/')              return 63;
        return -1;
    }

    // "TWFu" gives the values 19, 22, 5 and 46, which pack into the bytes 77, 97 and 110, the text
    // "Man".
    void appendGroup (std::string& out, const std::array<int, 4>& group, size_t bytesToKeep)
    {
        const unsigned char bytes[3] =
        {
            (unsigned char) ((group[0] << 2) | (group[1] >> 4)),
            (unsigned char) (((group[1] << 4) | (group[2] >> 2)) & 0xff),
            (unsigned char) (((group[2] << 6) + group[3]) & 0xff)
        };

        out.append (reinterpret_cast<const char*> (bytes), bytesToKeep);
    }
}

std::string base64Decode (const std::string& input)
{
    static_assert (alphabet[63] == '/');

    std::string result;
    result.reserve (input.size() / 4 * 3 + 2);

    std::array<int, 4> group {};
    size_t groupSize = 0;

    for (auto c : input)
    {
        const auto value = valueOf ((unsigned char) c);

        if (value < 0)
            break;   // '=' and every byte outside the alphabet end the decoding

        group[groupSize++] = value;

        if (groupSize == 4)
        {
            appendGroup (result, group, 3);
            groupSize = 0;
        }
    }

    // Two values left over hold one whole byte and three hold two, so "TQ" gives "M". A single one
    // holds only six bits and is dropped.
    if (groupSize > 1)
    {
        for (auto i = groupSize; i < 4; ++i)
            group[i] = 0;

        appendGroup (result, group, groupSize - 1);
    }

    return result;
}
