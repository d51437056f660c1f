/*
 * Pins down the relay's JSON messages and the file that keeps its identities. Client texts are
 * parsed into a variant and its fields inspected, while server messages are compared as whole
 * strings. The identity tests issue tokens into a file in a temporary directory and open it again
 * to see what survived. That file is a header line followed by one line per identity, a nine-digit
 * id and 64 characters that are not the token itself; a last line without its newline counts as
 * cut short.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tools/relay/harness.h"
#include "tools/relay/identities.h"
#include "tools/relay/messages.h"

namespace tavro::relay {
namespace {

// Members may come in any order, even with "t" last, and unknown ones such as "x" are skipped. A
// message may also be an array: the type first, then the fields by position. The sid 4294967295 is
// the largest that fits 32 bits.
TEST(RelayMessages, ReadsClientMessages) {
    auto h = parse_client_msg(R"({"t":"hello","v":1,"token":null})");
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(std::get<Hello>(*h).v, 1u);
    EXPECT_FALSE(std::get<Hello>(*h).token);
    auto t = parse_client_msg(R"({"token":"a\"b","x":[1,{}],"v":1,"t":"hello"})");
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(std::get<Hello>(*t).token, std::optional<std::string>("a\"b"));
    auto c = parse_client_msg(R"(["connect","123456789"])");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(std::get<Connect>(*c).to, "123456789");
    auto cl = parse_client_msg(R"({"t":"close","sid":4294967295})");
    ASSERT_TRUE(cl.ok());
    EXPECT_EQ(std::get<Close>(*cl).sid, 4294967295u);
    auto p = parse_client_msg(R"({"t":"presence","ids":["1","2"]})");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(std::get<PresenceAsk>(*p).ids, (std::vector<std::string>{"1", "2"}));
}

// Several cases sit just beyond an accepted one. The sid 4294967296 is one past the 32-bit limit,
// and -0 and 1.0 are refused although their values would fit. A known member given twice is an
// error, "t" included, as are a type in the wrong case, a server's message, an array with too few
// or too many fields, and text after the closing brace.
TEST(RelayMessages, RefusesBadClientMessages) {
    for (const char* text : {"",
                             "null",
                             "[]",
                             "{}",
                             "junk",
                             R"({"t":"welcome","id":"123456789"})",
                             R"({"t":"Hello","v":1,"token":null})",
                             R"({"t":"hello","token":null})",
                             R"({"t":"hello","v":-1,"token":null})",
                             R"({"t":"hello","v":-0,"token":null})",
                             R"({"t":"close","sid":-0})",
                             R"({"t":"hello","v":1,"token":5})",
                             R"({"t":"connect"})",
                             R"({"t":"connect","to":123456789})",
                             R"({"t":"connect","to":"1","to":"2"})",
                             R"({"t":"connect","to":"1","t":"connect"})",
                             R"({"t":"close","sid":4294967296})",
                             R"({"t":"close","sid":1.0})",
                             R"({"t":"presence","ids":[1]})",
                             R"({"t":"presence","ids":"1"})",
                             R"(["close"])",
                             R"(["close",1,2])",
                             R"({"t":"close","sid":1} x)"}) {
        EXPECT_FALSE(parse_client_msg(text).ok()) << text;
    }
}

TEST(RelayMessages, WritesServerMessagesExactly) {
    EXPECT_EQ(welcome_json("123456789", std::string("t\"k\n")),
              R"({"t":"welcome","id":"123456789","token":"t\"k\n"})");
    // Without a token the member is left out, whereas an error without a session, below, writes
    // "sid":null. Clients can rely on both forms.
    EXPECT_EQ(welcome_json("123456789", std::nullopt), R"({"t":"welcome","id":"123456789"})");
    EXPECT_EQ(incoming_json(0), R"({"t":"incoming","sid":0})");
    EXPECT_EQ(paired_json(4294967295u), R"({"t":"paired","sid":4294967295})");
    EXPECT_EQ(closed_json(7, CloseReason::Timeout), R"({"t":"closed","sid":7,"reason":"timeout"})");
    EXPECT_EQ(presence_json({}), R"({"t":"presence","online":[]})");
    EXPECT_EQ(presence_json({"1", "2"}), R"({"t":"presence","online":["1","2"]})");
    EXPECT_EQ(error_json(std::nullopt, ErrorCode::BadToken),
              R"({"t":"error","sid":null,"code":"bad_token"})");
    EXPECT_EQ(error_json(3, ErrorCode::RateLimited),
              R"({"t":"error","sid":3,"code":"rate_limited"})");
    // Each code must survive the trip to text and back; the lookup is case-sensitive, so "Busy"
    // finds nothing.
    for (auto c : {ErrorCode::Proto, ErrorCode::BadToken, ErrorCode::NotFound, ErrorCode::Offline,
                   ErrorCode::Busy, ErrorCode::RateLimited})
        EXPECT_EQ(error_code_from(error_code_text(c)), c);
    EXPECT_FALSE(error_code_from("Busy"));
    EXPECT_FALSE(close_reason_from("gone"));
}

TEST(RelayIdentities, KeepsHashedTokensAcrossReopen) {
    auto dir = TempDir::make("tavro-relay-state-");
    ASSERT_TRUE(dir.ok());
    auto path = dir->path() / "state";
    std::string save_error;
    auto ids = Identities::open(path);
    ASSERT_TRUE(ids.ok()) << ids.error();
    // A failed save is reported through the pointer, apart from the result, so both have to be
    // checked.
    auto a = ids->issue(&save_error);
    auto b = ids->issue(&save_error);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(save_error.empty()) << save_error;
    EXPECT_NE(a->id, b->id);
    EXPECT_TRUE(is_valid_id(a->id));
    EXPECT_EQ(a->token.size(), 64u);

    // Read while `ids` is still open: an identity has to reach the file when it is issued, not
    // when the object is destroyed.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find(a->token), std::string::npos) << "token stored in the clear";
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

    // Lookup takes the plain token even though the file does not contain it.
    auto again = Identities::open(path);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->lookup(a->token), a->id);
    EXPECT_EQ(again->lookup(b->token), b->id);
    EXPECT_FALSE(again->lookup("nope"));
    EXPECT_TRUE(again->known(b->id));
}

TEST(RelayIdentities, RefusesABadStateFileAndLeavesIt) {
    auto dir = TempDir::make("tavro-relay-state-");
    ASSERT_TRUE(dir.ok());
    auto path = dir->path() / "state";
    // An empty file, a foreign header, an id of eight digits, a hash of 63 characters, and one id
    // used twice. The non-empty texts end in a newline, so none of them can pass as a torn last
    // line.
    const std::string bad[] = {"", "something else\n",
                               "tavro-relay-state 1\n12345678 " + std::string(64, 'a') + "\n",
                               "tavro-relay-state 1\n123456789 " + std::string(63, 'a') + "\n",
                               "tavro-relay-state 1\n123456789 " + std::string(64, 'a') +
                                   "\n123456789 " + std::string(64, 'b') + "\n"};
    for (const auto& text : bad) {
        { std::ofstream(path, std::ios::trunc) << text; }
        auto ids = Identities::open(path);
        EXPECT_FALSE(ids.ok()) << text;
        // Refusing must not truncate or rewrite the file, so its bytes are compared with what was
        // put there.
        std::ifstream in(path);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
    }
    // A missing file is a fresh start, unlike an empty one, which is refused above.
    EXPECT_TRUE(Identities::open(dir->path() / "absent").ok());
}

TEST(RelayIdentities, AppendsAndATornLastLine) {
    auto dir = TempDir::make("tavro-relay-state-");
    ASSERT_TRUE(dir.ok());
    auto path = dir->path() / "state";
    // Opens the file anew on each call, so it sees the bytes as they are at that moment.
    auto read = [&] {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    std::vector<Issued> issued;
    {
        auto ids = Identities::open(path);
        ASSERT_TRUE(ids.ok());
        // The header is written on opening, before any identity exists.
        EXPECT_EQ(read(), "tavro-relay-state 1\n");
        for (int i = 0; i < 3; ++i) {
            std::string e;
            issued.push_back(*ids->issue(&e));
            EXPECT_TRUE(e.empty()) << e;
        }
    }
    // Header and three complete lines, the state that recovery has to return to.
    const std::string whole = read();
    { std::ofstream(path, std::ios::app) << issued[0].id << " 12ab"; }  // cut short
    // "123" has no newline, so it is not an entry and not an error. `whole` counts the bytes up to
    // the end of the last complete line, which is where the file can be cut.
    auto parsed = parse_state(whole + "123", "s");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->entries.size(), 3u);
    EXPECT_EQ(parsed->whole, whole.size());
    {
        // The torn text starts with an id already in the file; taken as an entry, it would make
        // the open fail.
        auto ids = Identities::open(path);
        ASSERT_TRUE(ids.ok()) << ids.error();
        EXPECT_EQ(read(), whole);  // the torn line is gone
        for (const auto& i : issued) EXPECT_EQ(ids->lookup(i.token), i.id);
        std::string e;
        // This append must start on a line of its own. Had the torn bytes stayed, the new entry
        // would be glued to them and the next open would not find it.
        issued.push_back(*ids->issue(&e));
    }
    auto again = Identities::open(path);
    ASSERT_TRUE(again.ok()) << again.error();
    // Three identities from before the tear and one from after.
    EXPECT_EQ(again->size(), 4u);
    for (const auto& i : issued) EXPECT_EQ(again->lookup(i.token), i.id);
}

}  // namespace
}  // namespace tavro::relay
