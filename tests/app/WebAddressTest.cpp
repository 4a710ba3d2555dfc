/*
 * Checks which addresses WebAddress lets through for browsing, fetching and mail. Browsing depends
 * on scheme, host and characters, while fetching also requires that the escapes JUCE decodes form
 * valid UTF-8.
 */
#include <gtest/gtest.h>

#include "app/WebAddress.h"

TEST (WebAddress, OnlyHttpAddressesWithAHostAndNoUserAreBrowsable)
{
    struct Case { const char* address; bool browsable; };
    // An @ before the host is refused even with no user name in front of it. An escape in the host
    // is refused too, though escapes in the path pass.
    const Case cases[] = {
        { "https://example.org/recipe/1", true }, { "http://example.org", true }, { "HTTPS://example.org/", true },
        { "file:///etc/passwd", false }, { "javascript:alert(1)", false }, { "https://user:pw@example.org/", false },
        { "https://@example.org/", false }, { "ftp://example.org/", false }, { "", false }, { "https://", false },
        { "-https://example.org", false }, { "https://example.org/a b", false }, { "https://example.org/a\\b", false },
        { "https://example.org/%e8%e8%ff", true },      // escapes are the browser's, not decoded here
        { "https://[::1]:8080/", true }, { "https://%65xample.org/", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (WebAddress::isBrowsable (c.address), c.browsable) << c.address;
}

TEST (WebAddress, EscapesThatJuceDecodesMustGiveUtf8)
{
    struct Case { const char* address; bool decodable; };
    // The bytes e2 82 ac form one character, whereas c3 announces a second byte that does not
    // follow. Malformed escapes such as %zz or a lone % stay plain text and pass; %00 is refused
    // although it is well formed.
    const Case cases[] = {
        { "https://s.test/a?q=%e2%82%ac", true },       // the euro sign
        { "https://s.test/a?q=%41%42&r=%7e", true },
        { "https://s.test/a?q=%e8%e8%ff", false },      // juce::URL asserts on these
        { "https://s.test/a?q=%c3", false },            // a sequence cut short
        { "https://s.test/a#%ff", false },              // the anchor is decoded too
        { "https://s.test/a?q=%00", false },
        { "https://s.test/%ff?q=1", true },             // the path is not decoded
        { "https://s.test/a?q=%zz&r=%", true },         // no escape at all
        { "https://s.test/a?q=100%", true },
        { "mailto:a@b.test?subject=%ff", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (WebAddress::hasDecodableEscapes (c.address), c.decodable) << c.address;

    // The first address fails on its escapes and the second on its scheme, so both checks are
    // needed.
    EXPECT_FALSE (WebAddress::isFetchable ("https://s.test/a?q=%ff"));
    EXPECT_FALSE (WebAddress::isFetchable ("file:///etc/passwd"));
    EXPECT_TRUE (WebAddress::isFetchable ("http://127.0.0.1:8080/page?x=%e2%82%ac"));
    EXPECT_TRUE (WebAddress::isMailAddress ("mailto:desk@site.test"));
    // The scheme alone is not enough: an address must follow, and it must contain no space.
    EXPECT_FALSE (WebAddress::isMailAddress ("mailto:"));
    EXPECT_FALSE (WebAddress::isMailAddress ("mailto:a b@c"));
}
