/*
 * Pins the JSON text exchanged with the relay. The first cases check that client messages are
 * written byte for byte as expected; the next ones feed text to the server message parser and
 * compare the resulting variant. The parser takes a message as an object, whose unknown members it
 * skips, or as an array with fixed positions. A wrong type, range or name, or a repeated known
 * member, makes the parse fail. The last cases cover enum names and the check on ids.
 */
#include "proto/src/relay_msg.h"

#include <gtest/gtest.h>

namespace tavro::proto {
namespace {

ServerMsg parse_ok(std::string_view text) {
    auto r = parse_server_msg(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : ServerMsg{};
}

TEST(ClientMsgWriter, ExactText) {
    // A missing token is written as null and not left out, and members come in a fixed order with
    // no white space.
    EXPECT_EQ(client_msg_to_json(client::Hello{1, std::nullopt}),
              R"({"t":"hello","v":1,"token":null})");
    EXPECT_EQ(client_msg_to_json(client::Hello{1, "abc"}), R"({"t":"hello","v":1,"token":"abc"})");
    EXPECT_EQ(client_msg_to_json(client::Connect{"123456789"}),
              R"({"t":"connect","to":"123456789"})");
    EXPECT_EQ(client_msg_to_json(client::Close{7}), R"({"t":"close","sid":7})");
    EXPECT_EQ(client_msg_to_json(client::Close{0}), R"({"t":"close","sid":0})");
    EXPECT_EQ(client_msg_to_json(client::Close{4294967295u}), R"({"t":"close","sid":4294967295})");
    EXPECT_EQ(client_msg_to_json(client::Presence{}), R"({"t":"presence","ids":[]})");
    EXPECT_EQ(client_msg_to_json(client::Presence{{"123456789", "987654321"}}),
              R"({"t":"presence","ids":["123456789","987654321"]})");
}

TEST(ClientMsgWriter, Escaping) {
    EXPECT_EQ(client_msg_to_json(client::Hello{1, std::string("a\"b\nc\\")}),
              R"({"t":"hello","v":1,"token":"a\"b\nc\\"})");
    EXPECT_EQ(client_msg_to_json(client::Hello{1, std::string("\xC3\xA9\x1F\x7F\b\t\f\r\x01")}),
              "{\"t\":\"hello\",\"v\":1,\"token\":\"\xC3\xA9\\u001f\x7F\\b\\t\\f\\r\\u0001\"}");
}

TEST(ServerMsgReader, Variants) {
    EXPECT_EQ(parse_ok(R"({"t":"welcome","id":"123456789"})"),
              ServerMsg(server::Welcome{"123456789", std::nullopt}));
    EXPECT_EQ(parse_ok(R"({"t":"welcome","id":"123456789","token":null})"),
              ServerMsg(server::Welcome{"123456789", std::nullopt}));
    EXPECT_EQ(parse_ok(R"({"t":"welcome","id":"123456789","token":"tk"})"),
              ServerMsg(server::Welcome{"123456789", "tk"}));
    EXPECT_EQ(parse_ok(R"({"t":"incoming","sid":4294967295})"),
              ServerMsg(server::Incoming{4294967295u}));
    EXPECT_EQ(parse_ok(R"({"t":"paired","sid":5})"), ServerMsg(server::Paired{5}));
    // The tag may follow the members it governs, so the parser can't rely on seeing it first.
    EXPECT_EQ(parse_ok(R"({"sid":5,"t":"paired"})"), ServerMsg(server::Paired{5}));
    EXPECT_EQ(parse_ok(R"({"t":"closed","sid":1,"reason":"limit"})"),
              ServerMsg(server::Closed{1, RelayCloseReason::Limit}));
    EXPECT_EQ(parse_ok(R"({"t":"presence","online":["123456789"]})"),
              ServerMsg(server::Presence{{"123456789"}}));
    EXPECT_EQ(parse_ok(R"({"t":"presence","online":[]})"), ServerMsg(server::Presence{}));
    EXPECT_EQ(parse_ok(R"({"t":"error","code":"busy"})"),
              ServerMsg(server::Error{std::nullopt, RelayErrorCode::Busy}));
    EXPECT_EQ(parse_ok(R"({"t":"error","sid":null,"code":"rate_limited"})"),
              ServerMsg(server::Error{std::nullopt, RelayErrorCode::RateLimited}));
    EXPECT_EQ(parse_ok(R"({"t":"error","sid":3,"code":"bad_token"})"),
              ServerMsg(server::Error{3, RelayErrorCode::BadToken}));
}

TEST(ServerMsgReader, UnknownMembersSkipped) {
    // An unknown member is skipped whole, whatever kind of value it has, within the depth set by
    // the NestingLimit test.
    for (auto extra : {R"([1,{"a":[]}])", R"({"x":{"y":null}})", "null", R"("s")", "-1.5e3"}) {
        std::string text = std::string(R"({"t":"paired","sid":5,"other":)") + extra + "}";
        EXPECT_EQ(parse_ok(text), ServerMsg(server::Paired{5})) << text;
    }
}

TEST(ServerMsgReader, CodesAsObjects) {
    // A code may be a string or an object with exactly one key, the code's name, whose value is
    // null or an empty object. Two keys, no key or another value are among the refusals below.
    EXPECT_EQ(parse_ok(R"({"t":"closed","sid":2,"reason":{"timeout":null}})"),
              ServerMsg(server::Closed{2, RelayCloseReason::Timeout}));
    EXPECT_EQ(parse_ok(R"({"t":"error","code":{"not_found":{}}})"),
              ServerMsg(server::Error{std::nullopt, RelayErrorCode::NotFound}));
}

TEST(ServerMsgReader, ArrayForm) {
    EXPECT_EQ(parse_ok(R"(["closed",1,"timeout"])"),
              ServerMsg(server::Closed{1, RelayCloseReason::Timeout}));
    // In the array form the tag comes first and the members follow by position, so the null token
    // is required here, although the object form allows it to be absent.
    EXPECT_EQ(parse_ok(R"(["welcome","123456789",null])"),
              ServerMsg(server::Welcome{"123456789", std::nullopt}));
    EXPECT_EQ(parse_ok(R"(["error",null,"offline"])"),
              ServerMsg(server::Error{std::nullopt, RelayErrorCode::Offline}));
}

TEST(ServerMsgReader, WhiteSpace) {
    EXPECT_TRUE(
        parse_server_msg(" \t\n\r{\"t\":\"closed\",\"sid\":1,\"reason\":\"limit\"} \r\n").ok());
    EXPECT_FALSE(parse_server_msg("{\"t\":\"closed\",\"sid\":1,\"reason\":\"limit\"} x").ok());
    EXPECT_FALSE(parse_server_msg("{\"t\":\"closed\",\"sid\":1,\"reason\":\"limit\"}{}").ok());
}

TEST(ServerMsgReader, Refusals) {
    // The number cases hold sid to plain unsigned 32-bit integers: 4294967296 is one past the
    // maximum, and -0, 1.0 and 1e2 are refused for their spelling even though their values would
    // fit. Tags and codes are matched with case, so Paired and PEER fail.
    const char* bad[] = {
        "",
        "   ",
        "5",
        R"("paired")",
        "null",
        "[]",
        "{}",
        R"({"t":"paired"})",
        R"({"t":"paired","sid":5,"sid":6})",
        R"({"t":"paired","sid":5,"t":"paired"})",
        R"({"t":"Paired","sid":5})",
        R"({"t":"hello"})",
        R"({"t":5,"sid":5})",
        R"({"t":null,"sid":5})",
        R"({"t":"incoming","sid":4294967296})",
        R"({"t":"incoming","sid":-1})",
        R"({"t":"incoming","sid":-0})",
        R"(["paired",-0])",
        R"({"t":"incoming","sid":1.0})",
        R"({"t":"incoming","sid":1e2})",
        R"({"t":"incoming","sid":"1"})",
        R"({"t":"incoming","sid":null})",
        R"({"t":"incoming","sid":true})",
        R"({"t":"error","sid":3,"code":"nope"})",
        R"({"t":"error","sid":3})",
        R"({"t":"error","sid":"3","code":"busy"})",
        R"({"t":"error","code":{}})",
        R"({"t":"error","code":{"busy":null,"proto":null}})",
        R"({"t":"error","code":{"busy":1}})",
        R"({"t":"error","code":{"busy":{"a":1}}})",
        R"({"t":"error","code":{"nope":null}})",
        R"({"t":"closed","sid":1,"reason":"PEER"})",
        R"({"t":"closed","reason":"peer"})",
        R"({"t":"welcome"})",
        R"({"t":"welcome","id":5})",
        R"({"t":"welcome","id":"123456789","token":5})",
        R"({"t":"presence","online":["1",2]})",
        R"({"t":"presence","online":"1"})",
        R"({"t":"presence"})",
        R"(["closed",1])",
        R"(["closed",1,"timeout",0])",
        R"([5,1])",
        R"(["welcome","123456789"])",
        R"({"t":"paired","sid":5)",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_server_msg(text).ok()) << text;
    // The length is given because a string_view built from a char pointer would stop at the NUL.
    // The first 22 bytes are a valid message, so the refusal comes from the NUL and the x after
    // them.
    EXPECT_FALSE(parse_server_msg(std::string_view("{\"t\":\"paired\",\"sid\":5}\0x", 24)).ok());
    EXPECT_FALSE(parse_server_msg(std::string_view("\0", 1)).ok());
}

TEST(ServerMsgReader, NestingLimit) {
    // The outer object counts as the first level, so nested(127) holds 126 arrays. The limit
    // applies even inside a member that is otherwise skipped.
    auto nested = [](int depth) {
        std::string s = R"({"t":"paired","sid":5,"x":)";
        for (int i = 1; i < depth; ++i) s += '[';
        for (int i = 1; i < depth; ++i) s += ']';
        return s + "}";
    };
    EXPECT_TRUE(parse_server_msg(nested(127)).ok());
    EXPECT_FALSE(parse_server_msg(nested(128)).ok());
}

TEST(RelayEnums, Names) {
    EXPECT_EQ(wire_name(RelayErrorCode::BadToken), "bad_token");
    EXPECT_EQ(variant_name(RelayErrorCode::RateLimited), "RateLimited");
    EXPECT_EQ(wire_name(RelayCloseReason::Timeout), "timeout");
}

TEST(PeerId, Validity) {
    // An id is nine ASCII digits of which the first isn't zero; a letter, a space or a NUL fails
    // even at the right length.
    EXPECT_TRUE(is_valid_id("100000000"));
    EXPECT_TRUE(is_valid_id("999999999"));
    for (auto s : {"012345678", "12345678", "1234567890", "12345678a", "", " 23456789"})
        EXPECT_FALSE(is_valid_id(s)) << s;
    EXPECT_FALSE(is_valid_id("\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9"));  // nine non-ASCII bytes
    EXPECT_FALSE(is_valid_id(std::string_view("12345678\0", 9)));
}

}  // namespace
}  // namespace tavro::proto
