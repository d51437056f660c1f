// The core's view of the store's place names, so the drawing code needs no store header.
#include "app/addresses.h"

#include "store/location.h"

namespace tavro::app {

std::string_view builtin_relay_host() {
    return kDefaultRelayHost;
}

std::string_view builtin_web_host() {
    return kWebHost;
}

std::string relay_url_in_use() {
    return relay_url();
}

std::string web_host_in_use() {
    return web_host();
}

}  // namespace tavro::app
