/*
 * Judges address texts by scanning their characters, without building a juce::URL. isBrowsable and
 * isMailAddress share hasUnsafeCharacter and look at the raw text, while hasDecodableEscapes
 * decodes the query and anchor into a byte buffer. isFetchable needs both isBrowsable and
 * hasDecodableEscapes to agree.
 */
#include "app/WebAddress.h"

#include <vector>

namespace WebAddress
{
    namespace
    {
        bool hasUnsafeCharacter (const juce::String& address)
        {
            for (auto c : address)
                if (c <= ' ' || c == 0x7f || c == '\\' || (c >= 0x80 && c < 0xa0))
                    return true;

            return false;
        }
    }

    bool isBrowsable (const juce::String& address)
    {
        const auto schemeEnd = address.indexOf ("://");
        const auto scheme = address.substring (0, juce::jmax (0, schemeEnd)).toLowerCase();

        if (schemeEnd < 0 || (scheme != "http" && scheme != "https") || hasUnsafeCharacter (address))
            return false;

        const auto rest = address.substring (schemeEnd + 3);
        const auto authorityEnd = rest.indexOfAnyOf ("/?#");
        const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);
        // A bracketed IPv6 host has colons of its own, so it ends at the bracket: "[::1]:80" gives
        // "[::1]", while "host:80" gives "host".
        const auto host = authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                                         : authority.upToFirstOccurrenceOf (":", false, false);

        return host.isNotEmpty() && ! authority.containsChar ('@') && ! host.containsChar ('%');
    }

    bool isMailAddress (const juce::String& address)
    {
        return address.startsWithIgnoreCase ("mailto:") && address.length() > 7 && ! hasUnsafeCharacter (address);
    }

    bool hasDecodableEscapes (const juce::String& address)
    {
        // juce::URL decodes its parameters and its anchor, not the path.
        const auto decodedPart = address.substring (address.indexOfAnyOf ("?#") < 0 ? address.length()
                                                                                     : address.indexOfAnyOf ("?#"));

        if (! decodedPart.containsChar ('%'))
            return true;

        const auto* utf8 = decodedPart.toRawUTF8();
        const auto size = decodedPart.getNumBytesAsUTF8();
        std::vector<char> decoded;
        decoded.reserve (size);

        for (size_t i = 0; i < size; ++i)
        {
            // An escape needs two bytes after the percent sign. Without them -1 leads to the
            // branch that keeps the byte as it stands, as for "%4" at the end.
            const auto high = i + 2 < size ? juce::CharacterFunctions::getHexDigitValue ((juce::uint8) utf8[i + 1]) : -1;
            const auto low = i + 2 < size ? juce::CharacterFunctions::getHexDigitValue ((juce::uint8) utf8[i + 2]) : -1;

            if (utf8[i] == '%' && high >= 0 && low >= 0)
            {
                decoded.push_back ((char) ((high << 4) | low));
                // Together with the loop's own step this passes the whole escape, so its result is
                // not decoded again: "%2541" becomes "%41".
                i += 2;
            }
            else
            {
                decoded.push_back (utf8[i]);
            }
        }

        // Looked for first because isValidString stops at a zero byte and would leave the bytes
        // after it unchecked.
        for (auto byte : decoded)
            if (byte == 0)
                return false;

        // Validity is judged on the joined bytes, since "%C3%A9" is one character and neither half
        // is valid alone.
        return juce::CharPointer_UTF8::isValidString (decoded.data(), (int) decoded.size());
    }

    bool isFetchable (const juce::String& address)
    {
        return isBrowsable (address) && hasDecodableEscapes (address);
    }
}
