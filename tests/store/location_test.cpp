/*
 * Tables of environment values drive the lookups of the data directory, relay address and web
 * host, and a last test pins the conversion of UTF-8 to UTF-16. A row first builds its ScopedEnv
 * and then makes the lookup, since the result has to come from the variables as that row sets
 * them.
 */
#include "store/location.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "fixture.h"

using namespace tavro;
using tavro::test::ScopedEnv;

namespace {
const std::nullopt_t unset = std::nullopt;
}  // namespace

TEST(Location, DataDirRules) {
    // An empty TAVRO_HOME falls through to the next variable, but an empty APPDATA or HOME still
    // ends the search: APPDATA "" gives "Tavro", not "/u/.config/Tavro".
    struct Case {
        std::optional<std::string> home_var, appdata, home;
        std::string expected;
    } cases[] = {
        {"/t/h", "/a", "/u", "/t/h"},
        {"rel/dir", unset, unset, "rel/dir"},
        {"", "/a", "/u", "/a/Tavro"},
        {unset, "", "/u", "Tavro"},
        {unset, unset, "/u", "/u/.config/Tavro"},
        {unset, unset, "", ".config/Tavro"},
        {unset, unset, unset, "Tavro"},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"TAVRO_HOME", c.home_var}, {"APPDATA", c.appdata}, {"HOME", c.home}};
        EXPECT_EQ(data_dir().string(), c.expected);
    }
}

TEST(Location, RelayUrl) {
    const std::string builtin = "wss://" + std::string(kDefaultRelayHost) + "/ws";
    struct Case {
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {unset, builtin},
        {" \t\nwss://x.test/ws\r\n ", "wss://x.test/ws"},
        {"\xe3\x80\x80wss://y.test/ws\xc2\xa0", "wss://y.test/ws"},
        {"  \n ", builtin},
        {"wss://bad\xff", builtin},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"TAVRO_RELAY", c.value}};
        EXPECT_EQ(relay_url(), c.expected);
        EXPECT_EQ(relay_url_from(c.value), c.expected);
    }
}

TEST(Location, WebHost) {
    const std::string builtin(kWebHost);
    struct Case {
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {unset, builtin},
        {"", builtin},
        {"127.0.0.1:8443", "127.0.0.1:8443"},
        {"localhost:1", "localhost:1"},
        // Anything that could carry a path, user or second host keeps the built-in host.
        {"evil.test/x", builtin},
        {"me@evil.test", builtin},
        {" 127.0.0.1:1", builtin},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"TAVRO_WEB_HOST", c.value}};
        EXPECT_EQ(web_host(), c.expected);
    }
}

TEST(Location, WideText) {
    EXPECT_TRUE(to_wide("").empty());
    EXPECT_EQ(to_wide_nul(""), std::vector<std::uint16_t>{0});
    EXPECT_EQ(to_wide("a\xc3\xa7"), (std::vector<std::uint16_t>{'a', 0xE7}));
    // U+1F419 needs a surrogate pair: less 0x10000 it is 0xF419, whose top bits 0x3D give 0xD83D
    // and low bits 0x19 give 0xDC19.
    EXPECT_EQ(to_wide("\xf0\x9f\x90\x99"), (std::vector<std::uint16_t>{0xD83D, 0xDC19}));
    EXPECT_EQ(to_wide_nul(std::string("a\0b", 3)), (std::vector<std::uint16_t>{'a', 0, 'b', 0}));
}
