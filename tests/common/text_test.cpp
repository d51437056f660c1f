/*
 * Checks the UTF-8 helpers: validation, encoding and decoding, white space, and the two ways of
 * cutting text for display. The cutting functions share one rule, that a character is never split,
 * but measure differently: cut_utf8 counts bytes, shorten_utf8 counts code points, and
 * echo_excerpt counts the characters it writes, escapes included.
 */
#include "common/text.h"

#include <gtest/gtest.h>

using namespace tavro;

TEST(Utf8, ValidatorTable) {
    // The \xFF case is written as two literals because "b" is a hex digit and would otherwise be
    // read as part of the escape.
    struct Case {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9", true},                  // é
        {"\xC4\x9F\xC5\x9F\xC4\xB1", true},  // ğşı
        {"\xE2\x82\xAC", true},              // €
        {"\xF0\x9F\x90\x99", true},          // octopus
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\xC0\x80", false},                 // overlong NUL
        {"\xC1\xBF", false},
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},  // lone continuation
        {"\xC3", false},  // truncated
        {"\xE2\x82", false},
        {"a\xFF"
         "b",
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, EncodeDecodeRoundTrip) {
    // Covers encodings of one to four bytes. NUL is included because it must be stored as an
    // ordinary byte and not end the text.
    for (char32_t cp : {U'\0', U'A', U'\u00E9', U'\u20AC', U'\U0001F419', U'\U0010FFFF'}) {
        std::string s;
        append_utf8(s, cp);
        std::size_t pos = 0;
        EXPECT_EQ(next_code_point(s, pos), cp);
        // next_code_point moves pos past what it read, so reaching the end shows that the whole
        // encoding was used.
        EXPECT_EQ(pos, s.size());
    }
}

TEST(WhiteSpace, ExactSet) {
    std::vector<char32_t> spaces = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                    0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Adds the eleven code points U+2000 to U+200A to the fourteen above, 25 in all.
    for (char32_t c = 0x2000; c <= 0x200A; ++c) spaces.push_back(c);
    int count = 0;
    for (char32_t c = 0; c < 0x11000; ++c) count += is_unicode_space(c);
    // An equal count, together with the membership check below, means that nothing else under
    // U+11000 is taken for a space.
    EXPECT_EQ(count, static_cast<int>(spaces.size()));
    for (char32_t c : spaces)
        EXPECT_TRUE(is_unicode_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_FALSE(is_unicode_space(0x200B));  // zero width space is not White_Space
    EXPECT_FALSE(is_unicode_space(0x180E));
}

TEST(WhiteSpace, TrimAndCut) {
    // Strips U+3000 in front and U+00A0 with the newline behind; the space inside stays.
    EXPECT_EQ(trim_unicode_space("\xE3\x80\x80 ab c\xC2\xA0\n"), "ab c");
    EXPECT_EQ(trim_unicode_space(" \t "), "");
    // é fills bytes 1 and 2, so a limit of 2 would split it and the cut moves back to 1.
    EXPECT_EQ(cut_utf8("a\xC3\xA9", 2), "a");
    EXPECT_EQ(cut_utf8("a\xC3\xA9", 3), "a\xC3\xA9");
}

TEST(Shorten, KeepsWholeCodePointsAndMarksACut) {
    struct Case {
        std::string in;
        std::size_t max;
        const char* out;
    } cases[] = {
        {"", 4, ""},
        {"abcd", 4, "abcd"},
        {"abcde", 4, "abc…"},
        {"çğıöşü", 6, "çğıöşü"},
        {"çğıöşüx", 6, "çğıöş…"},  // counted in code points, not bytes
        {"ab", 0, "…"},            // one at the least
    };
    // The ellipsis counts towards the limit: "abcde" with 4 keeps three letters and the mark.
    for (const Case& c : cases) EXPECT_EQ(shorten_utf8(c.in, c.max), c.out) << c.in << " " << c.max;
}

TEST(Echo, QuotesAShortSafeExcerpt) {
    struct Case {
        std::string in;
        std::size_t max;
        const char* out;
    } cases[] = {
        {"abc", 32, "\"abc\""},
        {"", 32, "\"\""},
        {"abcdef", 4, "\"abcd\"…"},
        {"ab\xC3\xA9z", 3, "\"ab\"…"},  // never half a code point
        {"ab\xC3\xA9z", 4, "\"ab\xC3\xA9\"…"},
        {"a\"b\\c\n", 32, "\"a\\x22b\\x5cc\\x0a\""},
        {"\x1b[2J", 32, "\"\\x1b[2J\""},
        {"a\xff", 32, "\"a\\xff\""},
        {"a\x01", 4, "\"a\"…"},  // an escape is never cut either
        {std::string(500000, 'x'), 32, ""},
    };
    // The limit applies to the escaped text between the quotes. With 4, "a" leaves room for 3
    // characters, but \x01 is written as 4, so it is left out whole and the cut is marked.
    for (const auto& c : cases) {
        const std::string got = echo_excerpt(c.in, c.max);
        // An empty expectation marks the long input, whose result is built here: 32 letters, the
        // closing quote, then the ellipsis.
        if (*c.out)
            EXPECT_EQ(got, c.out) << c.in;
        else
            EXPECT_EQ(got, "\"" + std::string(32, 'x') + "\"…");
    }
}
