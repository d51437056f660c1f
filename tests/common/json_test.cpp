/*
 * Checks the JSON parser, the readers that turn parsed values into fields, strings and unsigned
 * numbers, and the writer. Parsing keeps a document much as it was written, and the later steps
 * decide what is acceptable: a repeated name or a number too large for its reader parses well and
 * is refused only when read. Hostile sizes, such as half a million digits or brackets nested
 * 100000 deep, have to end in a plain result or a short error.
 */
#include "common/json.h"

#include <gtest/gtest.h>

using namespace tavro;

TEST(Json, KeepsDuplicatesAndOrderForRecordReaders) {
    auto v = json::parse(R"({"b":1,"a":"x","b":2})");
    ASSERT_TRUE(v);
    // Three members, not two: the parser does not merge the repeated "b", which is what lets
    // record_fields find the duplicate and name it in its error.
    ASSERT_EQ(v->members.size(), 3u);
    EXPECT_EQ(v->members[2].first, "b");
    constexpr std::string_view names[] = {"a", "b"};
    auto f = json::record_fields(*v, names, "struct T");
    EXPECT_FALSE(f);
    EXPECT_NE(f.error().find("duplicate field `b`"), std::string::npos);
}

TEST(Json, RecordFromObjectOrArray) {
    constexpr std::string_view names[] = {"id", "token"};
    // An object may list its fields in another order and carry unknown ones such as "extra". An
    // array is matched by position instead. White space around the document is allowed.
    for (const char* text : {R"({"token":"t","extra":[1,{"x":null}],"id":"5"})", R"(["5","t"])",
                             " \r\n{\"id\":\"5\",\"token\":\"t\"}\t "}) {
        auto v = json::parse(text);
        ASSERT_TRUE(v) << text;
        auto f = json::required_fields(*v, names, "struct Identity");
        ASSERT_TRUE(f) << text;
        // Results follow the order of names, not of the text: index 0 is "id" even where "token"
        // was written first.
        EXPECT_EQ(json::as_string(*(*f)[0]), "5");
        EXPECT_EQ(json::as_string(*(*f)[1]), "t");
    }
    // A missing field fails in both forms. An array of three for two names fails too, although an
    // object may have extra members, and a bare string is no record at all.
    for (const char* text : {R"({"id":"5"})", R"(["5"])", R"(["5","t","u"])", "\"x\""}) {
        auto v = json::parse(text);
        ASSERT_TRUE(v);
        EXPECT_FALSE(json::required_fields(*v, names, "struct Identity")) << text;
    }
}

TEST(Json, RefusesMalformedInput) {
    for (const char* text : {"", " ", "{", "{\"a\":1}x", "{\"a\":1} {}", "[1,]", "{'a':1}",
                             "\"\xC3\"", "\"\xED\xA0\x80\"", "nul", "01", "{\"a\"1}"})
        EXPECT_FALSE(json::parse(text)) << text;
    using namespace std::string_view_literals;
    // The sv suffix keeps the bytes after the NUL in the view. As a plain C string the input would
    // end at the NUL, leaving a valid object, and the test would prove nothing.
    EXPECT_FALSE(json::parse("{\"a\":1}\0garbage"sv));
    EXPECT_FALSE(json::parse("\"a\0b\""sv));
}

TEST(Json, NumberKinds) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> u32;
        std::optional<std::uint64_t> u64;
    } cases[] = {
        {"0", 0u, 0u},
        {"4294967295", 4294967295u, 4294967295ull},
        {"4294967296", std::nullopt, 4294967296ull},
        {"18446744073709551615", std::nullopt, 18446744073709551615ull},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"-0", std::nullopt, std::nullopt},  // a minus sign is never unsigned
        {"1.0", std::nullopt, std::nullopt},
        {"1e2", std::nullopt, std::nullopt},
        {"\"1\"", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        // Out of range gives nullopt, never a wrapped value: 4294967296 is one past the 32-bit
        // maximum, so as_u32 refuses it while as_u64 returns it.
        EXPECT_EQ(json::as_u32(*v), c.u32) << c.text;
        EXPECT_EQ(json::as_u64(*v), c.u64) << c.text;
    }
}

TEST(Json, NumbersNobodyReadsNeverFailADocument) {
    // Far beyond any integer type, and as a double it would overflow. It must still parse, since a
    // field that no reader asks for should not cost the whole document.
    const std::string huge(500000, '7');
    for (const std::string& n : {std::string("1e400"), std::string("-1e400"), huge, "-" + huge,
                                 huge + ".5e999999999999", std::string("1e-400")}) {
        auto v = json::parse("{\"n\":" + n + ",\"id\":5}");
        ASSERT_TRUE(v) << n.substr(0, 40) << ": " << v.error();
        // A number that cannot be held as an integer is kept with kind Float, so as_u64 gives
        // nullopt for it, while the member after it still reads as 5.
        EXPECT_EQ(v->members[0].second.kind, json::Kind::Float);
        EXPECT_EQ(json::as_u64(v->members[0].second), std::nullopt);
        EXPECT_EQ(json::as_u32(v->members[1].second), 5u);
    }
    for (const char* bad : {"-", "1.", ".5", "1e", "1e+", "+1", "--1", "1.e5", "0x10"})
        EXPECT_FALSE(json::parse(bad)) << bad;
}

TEST(Json, StringEscapes) {
    struct Case {
        const char* text;
        std::optional<std::string> str;
    } cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\ud83d")", std::nullopt},
        {R"("\ud83dx")", std::nullopt},
        {R"("\ud83d\u0041")", std::nullopt},
        {R"("\ude00")", std::nullopt},
        {R"("\u12")", std::nullopt},
        {R"("\x")", std::nullopt},
        {"\"a\tb\"", std::nullopt},
        {"\"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        EXPECT_EQ(v.ok(), c.str.has_value()) << c.text;
        if (v && c.str) {
            EXPECT_EQ(json::as_string(*v), *c.str) << c.text;
        }
    }
}

TEST(Json, ErrorsQuoteAFewDozenBytesOfTheInput) {
    const std::string long_token(500000, 'x');
    for (const std::string& text :
         {"{\"a\":" + long_token, "[1," + long_token + "]", "{\"a\":1}" + long_token,
          "\"" + long_token, "{\"a\":\"\x01" + long_token + "\"}"}) {
        auto v = json::parse(text);
        ASSERT_FALSE(v);
        // The input is about 500000 bytes, so a bound of 100 shows that the error quotes an
        // excerpt and not the rest of the text.
        EXPECT_LT(v.error().size(), 100u) << v.error();
        EXPECT_NE(v.error().find("at byte "), std::string::npos) << v.error();
    }
    auto v = json::parse("[tru\x1b[31m]");
    ASSERT_FALSE(v);
    // Byte 1 is the offset of the "t", counted from 0 after the bracket. The escape byte is quoted
    // as \x1b, so printing the error cannot send a control sequence to a terminal.
    EXPECT_EQ(v.error(), "invalid literal at byte 1: \"tru\\x1b[31m]\"");
}

TEST(Json, DepthLimit) {
    auto nest = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    // 127 levels are the deepest accepted; the 128th is refused.
    EXPECT_TRUE(json::parse(nest(127)));
    EXPECT_FALSE(json::parse(nest(128)));
    EXPECT_FALSE(json::parse(nest(100000)));  // no stack exhaustion
}

TEST(Json, WriterEscapes) {
    std::string out;
    json::append_string(out, "a\"b\\c\n\x1F\x7F\xC3\xA9\b\f\r\t");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u001f\x7F\xC3\xA9\\b\\f\\r\\t\"");
    // Long texts are scanned in words: every escape is found wherever it falls, and the
    // text reads back unchanged.
    for (const char special : {'"', '\\', '\n', '\x01', '\x1F'}) {
        // Moves the special character through 40 positions, so it falls on each offset within a
        // machine word and in both early and later words.
        for (std::size_t at = 0; at < 40; ++at) {
            std::string text = std::string(40, 'y') + "\xC3\xA9";
            text[at] = special;
            std::string written;
            json::append_string(written, text);
            auto back = json::parse(written);
            ASSERT_TRUE(back && back->kind == json::Kind::String) << written;
            EXPECT_EQ(back->str, text) << at;
        }
    }
    // append_string and append_uint add to what is there, so the text must be emptied first. The
    // two numbers then run together: "0" followed by the 64-bit maximum.
    out.clear();
    json::append_uint(out, 0);
    json::append_uint(out, 18446744073709551615ull);
    EXPECT_EQ(out, "018446744073709551615");
}
