// Digit fields, number texts, peer labels and the Xft.dpi parser: pure functions as
// tables of cases.
#include "ui/widgets/digits.h"

#include <gtest/gtest.h>

#include "platform/xft_dpi.h"

using namespace tavro;
using namespace tavro::ui;

// Feeds fixed inputs to pure text functions and compares each result with a literal, so a change
// in grouping, rounding or rejection fails a named row. The loops use EXPECT checks, so one bad
// row does not stop the rows after it. The edit cases build on the grouping ones: digits are kept,
// cut to the limit and grouped again, and the cursor follows the digits before it. No state passes
// between the tests, so their order does not matter.
TEST(DigitField, GroupsDigitsAndPlacesTheCursorAfterDigits) {
    struct Case {
        std::string_view in;
        std::size_t limit;
        char32_t sep;
        std::string_view out;
    };
    // The limit counts digits, not characters: "1234567890" with 9 loses its 0. A separator
    // appears only when another digit follows, so "123" gets none.
    for (const Case& c :
         {Case{"12345", 9, U' ', "123 45"}, Case{"1234567890", 9, U' ', "123 456 789"},
          Case{"987654", 6, U'-', "987-654"}, Case{"a1b2c3d4", 9, U' ', "123 4"},
          Case{"", 9, U' ', ""}, Case{"abc", 6, U'-', ""},
          Case{"١٢٣ 45", 9, U' ', "45"},  // only ASCII digits count
          Case{"123", 9, U' ', "123"}})
        EXPECT_EQ(group_digits(c.in, c.limit, c.sep), c.out) << c.in;
    EXPECT_EQ(digits_only("ğ1-2 3"), "123");
    // The number is a count of digits to pass, the result a position that counts separators too:
    // four digits into "123 456" is position 5.
    EXPECT_EQ(cursor_after_digits("123 456", 0), 0u);
    EXPECT_EQ(cursor_after_digits("123 456", 3), 3u);  // before the blank
    EXPECT_EQ(cursor_after_digits("123 456", 4), 5u);
    EXPECT_EQ(cursor_after_digits("ğ1", 1), 2u);  // code points, not bytes
    // Asking for more digits than the text has stops after the last one.
    EXPECT_EQ(cursor_after_digits("12", 5), 2u);
    EXPECT_EQ(cursor_after_digits("", 3), 0u);
}

TEST(DigitField, EditsKeepTheGroupingAndTheCursor) {
    struct Case {
        std::string_view before, after;
        std::size_t cursor;
        // Needed because the first two rows share before, after and cursor: Backspace must take
        // the 3, Delete the 4.
        bool forward;
        bool id;  // else the password field
        std::string_view text;
        std::size_t cur;
    };
    // The cursor is given in the after text. In "1273 456" at 3, three digits precede it, so it
    // lands after the 7 in "127 345 6". With a tenth digit typed at the end, only nine remain and
    // 12 becomes 11.
    const Case cases[] = {
        {"123 456", "123456", 3, false, true, "124 56", 2},       // Backspace after the blank
        {"123 456", "123456", 3, true, true, "123 56", 3},        // Delete before the blank
        {"123 456", "1273 456", 3, false, true, "127 345 6", 3},  // typing inside
        {"123 45", "123 4x5", 5, false, true, "123 45", 5},       // a letter disappears
        {"123 456 789", "123 456 7890", 12, false, true, "123 456 789", 11},  // tenth digit
        {"123 456 789", "0123 456 789", 1, false, true, "012 345 678", 1},    // pushes one out
        {"1", "", 0, false, true, "", 0},          // the only digit deleted
        {" 12", "12", 0, false, true, "12", 0},    // blank gone, no digit before: regrouped
        {"123 ", "123", 3, true, true, "123", 3},  // blank gone, no digit after: regrouped
        {"123-456", "123456", 3, false, false, "124-56", 2},
        {"", "12 3456 7", 9, false, false, "123-456", 7},  // pasted, cut to six
    };
    for (const Case& c : cases) {
        // Both functions share arguments and result, so one table serves nine digits with blanks
        // and six with a hyphen.
        const auto [text, cur] = c.id ? id_field_insert(c.before, c.after, c.cursor, c.forward)
                                      : code_field_insert(c.before, c.after, c.cursor, c.forward);
        EXPECT_EQ(text, c.text) << c.before << " -> " << c.after;
        EXPECT_EQ(cur, c.cur) << c.before << " -> " << c.after;
    }
    EXPECT_EQ(id_field_format("1234567890"), "123 456 789");
    EXPECT_EQ(code_field_format("12 34 56 78"), "123-456");
}

TEST(NumberTexts, ByteSizesAndThousands) {
    struct Size {
        std::uint64_t n;
        std::string_view text;
    };
    // The unit is chosen before rounding: 1048575 is just under 1024 KB and prints as "1024,0 KB",
    // not "1,0 MB". TB is the last unit, so larger sizes only grow the number.
    for (const Size& c :
         {Size{0, "0 B"}, Size{1023, "1023 B"}, Size{1024, "1,0 KB"}, Size{1536, "1,5 KB"},
          Size{1280, "1,2 KB"},  // a tie goes to the even digit
          Size{1048575, "1024,0 KB"}, Size{1048576, "1,0 MB"}, Size{5ull << 30, "5,0 GB"},
          Size{1ull << 40, "1,0 TB"}, Size{1ull << 50, "1024,0 TB"}, Size{~0ull, "16777216,0 TB"}})
        EXPECT_EQ(format_byte_size(c.n), c.text) << c.n;
    // Groups count from the right here, unlike the digit fields. The first pair spells out its
    // type because bare braces give the loop nothing to deduce from.
    for (auto [n, t] : {std::pair<std::uint64_t, std::string_view>{0, "0"},
                        {999, "999"},
                        {1000, "1.000"},
                        {1234567, "1.234.567"},
                        {18446744073709551615ull, "18.446.744.073.709.551.615"}})
        EXPECT_EQ(format_thousands(n), t) << n;
}

TEST(NumberTexts, PeerLabels) {
    EXPECT_EQ(grouped_peer_id(123456789), "123 456 789");
    // Short ids are padded with zeros to nine digits.
    EXPECT_EQ(grouped_peer_id(1234), "000 001 234");
    // A name of blanks only, the no-break space included, or one equal to the grouped id gives the
    // id alone.
    for (std::string_view blank : {"", "   ", "\t\xC2\xA0", "123 456 789"})
        EXPECT_EQ(peer_label(blank, 123456789), "123 456 789") << blank;
    EXPECT_EQ(peer_label("Desk", 123456789), "Desk \xC2\xB7 123 456 789");
    EXPECT_EQ(peer_label(" Ayşe ", 100000000), " Ayşe  \xC2\xB7 100 000 000");  // untrimmed
    // Outside text passes through untouched, '%' included.
    EXPECT_EQ(peer_label("50% off", 123456789), "50% off \xC2\xB7 123 456 789");
}

TEST(XftDpi, ParsesTheResourceLine) {
    EXPECT_EQ(platform::parse_xft_dpi("Xft.dpi:\t144\n"), 144.0f);
    // The key may follow other resources, and blanks around the value are skipped.
    EXPECT_EQ(platform::parse_xft_dpi("Xcursor.size:\t24\nXft.dpi:  96 \nXft.hinting:\t1\n"),
              96.0f);
    EXPECT_EQ(platform::parse_xft_dpi("Xft.dpi:\t120.5"), 120.5f);
    // The key must match in full, and zero, negative, huge and non-numeric values are refused.
    for (std::string_view bad :
         {"", "Xft.dpi:", "Xft.dpi:\tabc\n", "Xft.dpi:\t0\n", "Xft.dpi:\t-96\n", "Xft.dpi:\t1e9\n",
          "Xft.dpi:\tnan\n", "*dpi:\t144\n", "Xft.dpix:\t144\n"})
        EXPECT_FALSE(platform::parse_xft_dpi(bad)) << bad;
}
