/*
 * Works out where the program keeps its data and which hosts it talks to, with environment
 * variables taking precedence over built-in defaults, and converts UTF-8 text to UTF-16. An
 * override that fails its check is ignored and the default is used.
 */
#include "store/location.h"

#include <cstdlib>

#include "common/text.h"

namespace tavro {

std::filesystem::path data_dir() {
    // An empty TAVRO_HOME counts as not set, so the lookup goes on to the platform folders.
    if (const char* h = std::getenv("TAVRO_HOME"); h && *h) return std::filesystem::path(h);
    if (const char* a = std::getenv("APPDATA")) return std::filesystem::path(a) / "Tavro";
    if (const char* h = std::getenv("HOME")) return std::filesystem::path(h) / ".config" / "Tavro";
    return std::filesystem::path("Tavro");
}

std::string relay_url() {
    const char* r = std::getenv("TAVRO_RELAY");
    return relay_url_from(r ? std::optional<std::string_view>(r) : std::nullopt);
}

std::string relay_url_from(std::optional<std::string_view> value) {
    if (value && is_valid_utf8(*value)) {
        // A value of nothing but spaces trims to empty and falls through to the default relay.
        const std::string_view t = trim_unicode_space(*value);
        if (!t.empty()) return std::string(t);
    }
    return "wss://" + std::string(kDefaultRelayHost) + "/ws";
}

std::string web_host() {
    if (const char* h = std::getenv("TAVRO_WEB_HOST")) {
        const std::string_view v(h);
        // "localhost:8080" and "[::1]:80" pass, while "host/path" is refused as a whole because of
        // its slash.
        const bool plain = !v.empty() && v.find_first_not_of(
                                             "abcdefghijklmnopqrstuvwxyz"
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789.-:[]") == std::string_view::npos;
        if (plain) return std::string(v);
    }
    return std::string(kWebHost);
}

std::vector<std::uint16_t> to_wide(std::string_view text) {
    std::vector<std::uint16_t> out;
    // Enough for valid text: up to three UTF-8 bytes give one unit, and four bytes give two.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos).value_or(0xFFFD);
        if (cp >= 0x10000) {
            // Surrogate pair: for U+1F600 v is 0xF600, which gives 0xD83D and then 0xDE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

std::vector<std::uint16_t> to_wide_nul(std::string_view text) {
    auto out = to_wide(text);
    out.push_back(0);
    return out;
}

}  // namespace tavro
