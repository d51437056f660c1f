/*
 * Splits a WebSocket address into scheme, host, port, Host header text and request target, and
 * tells whether a host names the local machine. parse_ws_url works from left to right on views
 * into the caller's string, narrowing what is left after each part, and the first part that breaks
 * a rule ends it with an error. is_loopback_host judges the text alone and looks up no name.
 */
#include <boost/asio/ip/address.hpp>
#include <charconv>

#include "net/ws.h"

namespace tavro::net {

namespace {

// Plain range tests keep the answer independent of the locale, and a negative char is no hazard as
// it would be for isalpha.
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Printable ASCII without space: what may stand in a host or a request target as sent.
bool plain_ascii(std::string_view s) {
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) return false;
    }
    return true;
}

}  // namespace

Result<WsUrl> parse_ws_url(std::string_view url) {
    std::size_t colon = url.find(':');
    // An empty url has no colon, so the first test ends it before url[0] is read.
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0]))
        return err("not an absolute uri");
    for (char c : url.substr(0, colon))
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return err("invalid scheme");
    WsUrl out;
    out.scheme = std::string(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return err("no authority");
    rest.remove_prefix(2);

    std::size_t auth_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, auth_end);
    std::string_view tail = auth_end == std::string_view::npos ? "" : rest.substr(auth_end);
    // The last @ ends the user part, so one inside a password cannot leak into the host: "u:p@q@h"
    // leaves "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host, port;
    bool has_port = false;
    // Colons inside brackets belong to the address, so the port is looked for only after the
    // closing one. "[::1]:9000" gives host "::1" and port "9000"; the Host header keeps the
    // brackets.
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return err("unterminated ip literal");
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return err("invalid authority");
            port = after.substr(1);
            has_port = true;
        }
        boost::system::error_code ec;
        boost::asio::ip::make_address_v6(std::string(host), ec);
        if (ec) return err("invalid ip literal");
    } else {
        std::size_t pc = authority.rfind(':');
        host = authority.substr(0, pc);
        if (pc != std::string_view::npos) {
            port = authority.substr(pc + 1);
            has_port = true;
        }
    }
    if (host.empty()) return err("empty host");
    if (!plain_ascii(host)) return err("invalid host");
    for (char c : port)
        if (!is_digit(c)) return err("invalid port");
    // An empty port after the colon names no port.
    if (has_port && port.empty()) has_port = false;

    if (has_port) {
        unsigned v = 0;
        auto r = std::from_chars(port.data(), port.data() + port.size(), v);
        // Only digits get here, so a failure means overflow of unsigned; 65536 still fits there
        // and needs the second test.
        if (r.ec != std::errc{} || v > 65535) return err("invalid port");
        out.port = static_cast<std::uint16_t>(v);
    } else {
        out.port = out.scheme == "wss" ? 443 : 80;
    }
    out.host = std::string(host);
    if (has_port) {
        // Keep the port as written, only without a user part.
        out.host_header = std::string(authority);
    } else if (!authority.empty() && authority.back() == ':') {
        out.host_header = std::string(authority.substr(0, authority.size() - 1));
    } else {
        out.host_header = std::string(authority);
    }

    std::string_view target = tail.substr(0, tail.find('#'));
    if (!plain_ascii(target)) return err("invalid path");
    // A request target must start with a slash: "?x=1" becomes "/?x=1" and an empty one "/".
    if (target.empty() || target[0] != '/') out.target.push_back('/');
    out.target += target;
    return out;
}

bool is_loopback_host(std::string_view host) {
    if (host.size() == 9) {
        std::string lower(host);
        for (auto& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower == "localhost") return true;
    }
    boost::system::error_code ec;
    // The error_code form turns a host that is no address into false instead of an exception. IPv6
    // is expected without brackets, as parse_ws_url leaves it.
    auto addr = boost::asio::ip::make_address(std::string(host), ec);
    return !ec && addr.is_loopback();
}

}  // namespace tavro::net
