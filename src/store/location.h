#pragma once
// Where the program keeps its state, which relay it talks to, and UTF-16 conversion for
// wide-character platform calls. Each call reads the environment afresh.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The built-in relay host; TAVRO_RELAY overrides the whole URL.
inline constexpr std::string_view kDefaultRelayHost = "relay.tavro.app";
// The product's web host: the release check, the release download and its browser link.
inline constexpr std::string_view kWebHost = "tavro.app";

// TAVRO_HOME (when not empty), else APPDATA/Tavro, else HOME/.config/Tavro, else "Tavro".
// Neither created nor checked here.
std::filesystem::path data_dir();

// TAVRO_RELAY trimmed of white space when that leaves something, else the built-in URL.
std::string relay_url();
// The same for the variable's value (nothing: not set).
std::string relay_url_from(std::optional<std::string_view> value);

// kWebHost; tests name a loopback "host:port" in TAVRO_WEB_HOST instead. A value that is
// not a plain host name, address and port is ignored.
std::string web_host();

// UTF-8 to UTF-16 units; an inner 0 byte stays a 0 unit. Invalid sequences become U+FFFD.
std::vector<std::uint16_t> to_wide(std::string_view text);
// The same with one terminating 0 unit.
std::vector<std::uint16_t> to_wide_nul(std::string_view text);

}  // namespace tavro
