// The relay URL from the environment to the request it names: TAVRO_RELAY as given, the
// URL parser and the loopback rule. Whatever parses puts only printable ASCII without
// blanks into the request line and the Host header, so no value can add a header or
// another request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/ws.h"
#include "store/location.h"

namespace {

bool plain(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An environment value ends at its first 0 byte.
    std::string_view value(reinterpret_cast<const char*>(data), size);
    value = value.substr(0, value.find('\0'));
    const std::string url = tavro::relay_url_from(value);
    if (url.empty()) std::abort();
    auto parsed = tavro::net::parse_ws_url(url);
    if (!parsed) return 0;
    const tavro::net::WsUrl& u = *parsed;
    if (u.host.empty() || !plain(u.host) || !plain(u.host_header) || !plain(u.target) ||
        u.target.front() != '/' || u.host_header.find('@') != std::string::npos ||
        u.target.find('#') != std::string::npos || u.scheme.empty())
        std::abort();
    if (u.host_header.find(u.host) == std::string::npos) std::abort();
    (void)tavro::net::is_loopback_host(u.host);
    return 0;
}
