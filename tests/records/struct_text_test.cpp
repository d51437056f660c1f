/*
 * Tests the text format's building blocks: number and string writers, a pull reader that takes one
 * value at a time, and a compact writer that supplies its own punctuation. Expected texts pin the
 * exact output, and round trips over edge values and seeded random ones show that the reader gets
 * the same value back. The reader accepts more than the writer produces, such as comments,
 * trailing commas and raw line breaks in strings. Both sides stop at the same nesting depth, and
 * text after a complete value counts as an error once finish is called.
 */
#include "store/struct_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "common/text.h"

using namespace tavro;
using namespace tavro::st;

namespace {

std::string f32_text(float v) {
    std::string s;
    append_f32(s, v);
    return s;
}
std::string f64_text(double v) {
    std::string s;
    append_f64(s, v);
    return s;
}
std::string quote_text(std::string_view v) {
    std::string s;
    append_quoted(s, v);
    return s;
}
// The finish call matters: reading the string alone would succeed even with stray text behind it.
Result<std::string> read_text(std::string_view t) {
    TextReader r(t);
    auto v = r.read_string();
    if (!v) return v;
    if (Status s = r.finish(); !s) return Error{s.error()};
    return v;
}
// Runs the reader's skipping path to the end of the text, so it serves as a plain test of whether
// something is one well-formed value.
Status skip_all(std::string_view t) {
    TextReader r(t);
    if (Status s = r.skip_value(); !s) return s;
    return r.finish();
}

}  // namespace

// Output is the shortest run of digits that gives the same value back, with .0 added to whole
// numbers. Plain notation holds from 0.0001 up to just below 1e16; outside that range an exponent
// is used, without a plus sign or padding. So 1e15 is spelled out with its zeros while 1e16 is
// not.
TEST(StructTextFloat, WrittenForms) {
    struct {
        float v;
        const char* text;
    } f32_cases[] = {
        {1.0f, "1.0"},
        {0.9f, "0.9"},
        {0.95f, "0.95"},
        {1.05f, "1.05"},
        {1.1f, "1.1"},
        {1.15f, "1.15"},
        {1.2f, "1.2"},
        {1.25f, "1.25"},
        {1.3f, "1.3"},
        {2.0f, "2.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-1.5f, "-1.5"},
        {1e16f, "1e16"},
        {1.5e-5f, "1.5e-5"},
        {1e-4f, "0.0001"},
        {123456.0f, "123456.0"},
        {1e15f, "1000000000000000.0"},
        {3.4028235e38f, "3.4028235e38"},
        {1e-45f, "1e-45"},
        {0.1f, "0.1"},
    };
    for (const auto& c : f32_cases) EXPECT_EQ(f32_text(c.v), c.text) << c.text;
    EXPECT_EQ(f32_text(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(f32_text(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(f32_text(std::numeric_limits<float>::quiet_NaN()), "NaN");
    // The sign of a NaN is written, which lets it survive a round trip.
    EXPECT_EQ(f32_text(-std::numeric_limits<float>::quiet_NaN()), "-NaN");

    struct {
        double v;
        const char* text;
    } f64_cases[] = {
        {0.1, "0.1"},
        {1e16, "1e16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e-5, "1e-5"},
        {0.0001, "0.0001"},
        {-2.5e100, "-2.5e100"},
        {5e-324, "5e-324"},
        {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto& c : f64_cases) EXPECT_EQ(f64_text(c.v), c.text) << c.text;
}

TEST(StructTextFloat, RoundTripsBitExact) {
    std::mt19937 rng(7);
    // Edge values: the smallest subnormal, the smallest normal and the largest float, then values
    // beside the points where the notation changes. 16777217 is 2^24 + 1, which a float cannot
    // hold, so it is stored as 16777216.
    std::vector<float> fs = {1e-45f,         1.17549435e-38f, 3.4028235e38f, 0.3f, 16777217.0f,
                             9.99999974e-5f, 1e16f,           9.9999998e15f, -0.0f};
    for (int i = 0; i < 20000; ++i) {
        // Random bits spread the samples over the whole range of exponents, which evenly drawn
        // numbers would not. The fixed seed repeats the same samples in each run.
        std::uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        if (std::isfinite(f)) fs.push_back(f);
    }
    for (float f : fs) {
        std::string t = f32_text(f);
        TextReader r(t);
        auto back = r.read_f32();
        ASSERT_TRUE(back) << t << ": " << back.error();
        std::uint32_t a, b;
        // Bits are compared because -0.0 == 0.0 is true, so an ordinary comparison would miss a
        // lost sign.
        std::memcpy(&a, &f, 4);
        std::memcpy(&b, &*back, 4);
        EXPECT_EQ(a, b) << t;
    }
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = (std::uint64_t(rng()) << 32) | rng();
        double d;
        std::memcpy(&d, &bits, 8);
        // Infinities and NaNs are passed over here; a NaN has many bit patterns but one spelling
        // per sign, so its exact bits could not come back.
        if (!std::isfinite(d)) continue;
        std::string t = f64_text(d);
        TextReader r(t);
        auto back = r.read_f64();
        ASSERT_TRUE(back) << t;
        EXPECT_EQ(std::memcmp(&d, &*back, 8), 0) << t;
    }
    TextReader nan("-NaN");
    auto n = nan.read_f32();
    ASSERT_TRUE(n);
    // A NaN is not equal even to itself, so its kind and its sign are tested instead.
    EXPECT_TRUE(std::isnan(*n) && std::signbit(*n));
}

// Too small and too large are treated differently: 1e-400 quietly becomes zero, while 1e400 is an
// error instead of infinity. Infinity has to be spelled inf. Digits are required before the point
// but not after it.
TEST(StructTextFloat, ReaderForms) {
    struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.0", true, 1.0},      {"1", true, 1.0},
        {"-2.5", true, -2.5},    {"1e3", true, 1000},
        {"1.5E-2", true, 0.015}, {"2.", true, 2.0},
        {"inf", true, INFINITY}, {"-inf", true, -INFINITY},
        {"1e-400", true, 0.0},   {".5", false, 0},
        {"1.5.2", false, 0},     {"1e", false, 0},
        {"0x10", false, 0},      {"1e400", false, 0},
        {"one", false, 0},       {"1_0", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        TextReader r(c.text);
        auto v = r.read_f64();
        EXPECT_EQ(bool(v), c.ok) << c.text;
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
    // 1e39 is an ordinary double but lies above the largest float, about 3.4e38, so the check must
    // be against the narrower type.
    TextReader big("1e39");
    EXPECT_FALSE(big.read_f32());  // too large for 32 bits
}

// The caller passes the largest value it can take, and one more than that is refused instead of
// wrapping: 4294967295 fits 32 bits, 4294967296 does not. A whole number in float form, such as
// 1.0 or 1e3, is not an integer here, while leading zeros are harmless.
TEST(StructTextInt, Widths) {
    struct {
        const char* text;
        std::uint64_t max;
        bool ok;
        std::uint64_t value;
    } cases[] = {
        {"0", UINT64_MAX, true, 0},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, false, 0},
        {"4294967295", UINT32_MAX, true, 4294967295u},
        {"4294967296", UINT32_MAX, false, 0},
        {"-1", UINT64_MAX, false, 0},
        {"1.0", UINT64_MAX, false, 0},
        {"1e3", UINT64_MAX, false, 0},
        {"true", UINT64_MAX, false, 0},
        {"007", UINT64_MAX, true, 7},
    };
    for (const auto& c : cases) {
        TextReader r(c.text);
        auto v = r.read_uint(c.max);
        EXPECT_EQ(bool(v), c.ok) << c.text;
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
    // The lowest 64-bit value has no positive counterpart, so a reader that parsed the digits
    // first and negated them afterwards would overflow.
    TextReader neg("-9223372036854775808");
    auto n = neg.read_int();
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, INT64_MIN);
    TextWriter w;
    w.begin_list();
    w.sint(-42);
    w.uint(UINT64_MAX);
    w.end_list();
    EXPECT_EQ(*std::move(w).finish(), "[-42,18446744073709551615]");
}

// Characters that are invisible or would attach to their neighbour are written as code points in
// lowercase hex without padding, while ordinary letters and emoji stay as they are. NUL has its
// own short form, and both kinds of quote are escaped. The NUL case gives its length because a
// plain literal would end at the NUL.
TEST(StructTextString, WriterEscapes) {
    struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"\t\n\r", "\"\\t\\n\\r\""},
        {"\"'\\", "\"\\\"\\'\\\\\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xC2\x85", "\"\\u{85}\""},        // NEL, a C1 control
        {"e\xCC\x81", "\"e\\u{301}\""},     // combining acute
        {"\xE2\x80\x8B", "\"\\u{200b}\""},  // zero-width space
        {"\xEF\xBB\xBF", "\"\\u{feff}\""},  // BOM
        {"ğüşıöç Ğ€\xF0\x9F\x90\x99", "\"ğüşıöç Ğ€\xF0\x9F\x90\x99\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_text(c.in), c.out) << c.out;
}

TEST(StructTextString, ReaderEscapes) {
    struct {
        const char* text;
        bool ok;
        std::string value;
    } cases[] = {
        {R"("a\"b")", true, "a\"b"},
        {R"("\'")", true, "'"},
        {R"("\\")", true, "\\"},
        {R"("\0")", true, std::string(1, '\0')},
        {R"("\n\r\t")", true, "\n\r\t"},
        {R"("\u{41}")", true, "A"},
        {R"("\u{10FFFF}")", true, "\xF4\x8F\xBF\xBF"},
        {R"("\u{00000041}")", false, ""},  // more than six digits
        {R"("\u{}")", false, ""},
        {R"("\u{D800}")", false, ""},  // surrogate
        {R"("\u{110000}")", false, ""},
        {R"("\u41")", false, ""},
        {R"("\x41")", true, "A"},
        {R"("\xC3\xA9")", true, "\xC3\xA9"},
        {R"("\xC3")", false, ""},  // bytes alone are not UTF-8
        {R"("\xC3x")", false, ""},
        {R"("\xG0")", false, ""},
        {R"("\a")", false, ""},
        {R"("\b")", false, ""},
        {"\"raw\ttab\nline\"", true, "raw\ttab\nline"},
        {"\"unterminated", false, ""},
        {"\"ends in \\", false, ""},
        {"\"\xFF\"", false, ""},  // invalid UTF-8 input
    };
    for (const auto& c : cases) {
        auto v = read_text(c.text);
        EXPECT_EQ(bool(v), c.ok) << c.text;
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
}

TEST(StructTextString, AwkwardRoundTrips) {
    // These hold the format's own punctuation, comment marks and escapes, which must lose their
    // meaning once inside quotes.
    std::vector<std::string> texts = {
        "",
        std::string("\0\0", 2),
        "\"\\'\t\r\n",
        "C:\\Users\\Ali\\ses.wav",
        "/*not a comment*/ //nor this",
        "e\xCC\x81\xCC\x81 \xE2\x80\x8E\xE2\x80\xA8 \xC2\x85",
        "\x7f\x01}{)(][,:",
        "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBE",
    };
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i) {
        std::string s;
        int n = rng() % 12;
        for (int k = 0; k < n; ++k) {
            char32_t cp = rng() % 0x110000;
            // Surrogates have no UTF-8 form, so they are swapped for a plain letter; otherwise the
            // string would be refused for its encoding and say nothing about escaping.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'x';
            append_utf8(s, cp);
        }
        texts.push_back(s);
    }
    for (const auto& s : texts) {
        auto back = read_text(quote_text(s));
        ASSERT_TRUE(back) << quote_text(s);
        EXPECT_EQ(*back, s);
    }
}

TEST(StructTextReader, SpaceAndComments) {
    // Literals are split after a hex escape when a digit follows, because C++ would otherwise read
    // that digit as part of the escape. Comments nest, so in the case with two openings and one
    // closing the outer comment is still open and hides the list. One trailing comma is allowed
    // after an item, but not two, and not in an empty list.
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {" \t\r\n\v\f[1,2]", true},
        {"[1,/* a /* nested */ comment */2]", true},
        {"[1, // line\n 2] // to the end", true},
        {"\xC2\x85[\xE2\x80\x8E"
         "1\xE2\x80\x8F,\xE2\x80\xA8"
         "2\xE2\x80\xA9]",
         true},
        {"[1,2] /* open", false},
        {"/* /* */ [1]", false},
        {"[1 / 2]", false},
        {"\xC2\xA0[1]", false},  // NBSP is not in the set
        {"[1,2,]", true},
        {"[1,2,,]", false},
        {"[,]", false},
        {"[]", true},
        {"[1 2]", false},
        {"[1,2] x", false},
        {"[1,2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bool(skip_all(c.text)), c.ok) << c.text;
}

// Skipping does not know the expected type, so it must find the end of any value from its shape:
// bare names, named or unnamed records, tuples, maps with mixed keys, and wrapped values. It still
// checks the grammar, so a missing colon or value is caught even in data nobody reads.
TEST(StructTextReader, SkipsEveryForm) {
    for (const char* t :
         {"true", "None", "Some(1)", "Some ( [1] )", "Tr", "inf", "-NaN", "-3", "1.5e-3", "\"x\"",
          "()", "(a:1,b:(c:[{}]),)", "Name(x:1)", "(1,2)", "{\"k\":[1,2],3:(a:None)}",
          "[Some(()),None,(x:1.0,y:-1.0)]", "Unit(Some(Variant))"}) {
        EXPECT_TRUE(skip_all(t)) << t;
    }
    for (const char* t : {"", ")", "(a:)", "(a 1)", "{1}", "{1:}", "'c'", "Some(1", "@"})
        EXPECT_FALSE(skip_all(t)) << t;
}

TEST(StructTextReader, NestingLimit) {
    auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    // The limit is inclusive: 128 levels pass and 129 do not.
    EXPECT_TRUE(skip_all(nested(128)));
    EXPECT_FALSE(skip_all(nested(129)));
    EXPECT_FALSE(skip_all(nested(100000)));  // refused, not a stack overflow
    // Some counts as a level just like a bracket, so wrapping cannot get round the limit.
    std::string somes;
    for (int i = 0; i < 129; ++i) somes += "Some(";
    somes += "1" + std::string(129, ')');
    EXPECT_FALSE(skip_all(somes));

    // The writer keeps the same limit, so it does not produce text that the reader would refuse
    // for its depth.
    TextWriter ok;
    for (int i = 0; i < 128; ++i) ok.begin_list();
    for (int i = 0; i < 128; ++i) ok.end_list();
    EXPECT_EQ(*std::move(ok).finish(), nested(128));
    TextWriter deep;
    for (int i = 0; i < 129; ++i) deep.begin_list();
    for (int i = 0; i < 129; ++i) deep.end_list();
    // Going too deep does not interrupt the calls; the writer remembers the error and reports it
    // from finish.
    EXPECT_FALSE(std::move(deep).finish());
}

TEST(StructTextReader, RecordsAndTypeNames) {
    {
        TextReader r("Rec ( b : 1 , a : \"x\" , )");
        ASSERT_TRUE(r.begin_record({"Rec"}));
        std::string name;
        auto f = r.next_field(name);
        // Two answers in one: the result itself says whether the syntax was right, and the value
        // inside says whether a field was found. The caller must read or skip that field's value
        // before asking for the next.
        ASSERT_TRUE(f && *f);
        EXPECT_EQ(name, "b");
        EXPECT_EQ(*r.read_uint(), 1u);
        f = r.next_field(name);
        EXPECT_EQ(name, "a");
        EXPECT_EQ(*r.read_string(), "x");
        f = r.next_field(name);
        ASSERT_TRUE(f);
        // The trailing comma does not promise another field; the record ends normally with a false
        // value, not an error.
        EXPECT_FALSE(*f);
        EXPECT_TRUE(r.finish());
    }
    {
        TextReader r("Other(a:1)");
        EXPECT_FALSE(r.begin_record({"Rec"}));
        // With no names given, a named record is refused. A caller that wants to allow a name has
        // to list it.
        TextReader anon("Rec()");
        EXPECT_FALSE(anon.begin_record());
    }
    {
        TextReader r("(a 1)");
        // Opening succeeds because the fault lies further in; it appears when the field is asked
        // for.
        ASSERT_TRUE(r.begin_record());
        std::string name;
        EXPECT_FALSE(r.next_field(name));  // colon missing
    }
}

// The caller states only the structure, and commas and colons follow from the order of calls. In a
// map the values alternate between key and value, so k is followed by 1 and j by an empty record.
TEST(StructTextWriter, CompactForms) {
    TextWriter w;
    w.begin_record();
    w.field("a");
    w.begin_list();
    w.boolean(true);
    w.none();
    w.begin_some();
    w.f32(0.5f);
    w.end_some();
    w.end_list();
    w.field("m");
    w.begin_map();
    w.text("k");
    w.uint(1);
    w.text("j");
    w.begin_record();
    w.end_record();
    w.end_map();
    w.field("l");
    w.ident("En");
    w.end_record();
    // Finishing consumes the writer, hence the move; it is not used again afterwards.
    auto t = std::move(w).finish();
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, R"((a:[true,None,Some(0.5)],m:{"k":1,"j":()},l:En))");
    EXPECT_TRUE(skip_all(*t));

    // Invalid UTF-8 is held as an error while the remaining calls go on, so callers need just the
    // one check at the end.
    TextWriter bad;
    bad.begin_record();
    bad.field("s");
    bad.text("\xFF");
    bad.end_record();
    EXPECT_FALSE(std::move(bad).finish());
    // An unclosed list is an error, so half-written text is not handed out.
    TextWriter open;
    open.begin_list();
    EXPECT_FALSE(std::move(open).finish());
}
