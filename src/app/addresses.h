#pragma once
// The addresses the pages and banners show, as the core knows them from where the store
// keeps its places: the built-in relay and web hosts, and the ones this run talks to (the
// environment may name others; each call reads it afresh).
#include <string>
#include <string_view>

namespace tavro::app {

// The built-in relay host: the relay field's hint and its value when cleared.
std::string_view builtin_relay_host();
// The product's web host, as the About card's contact address names it.
std::string_view builtin_web_host();
// The relay URL of this run: TAVRO_RELAY when set, else the built-in one.
std::string relay_url_in_use();
// The web host of this run's release check and download (tests name a loopback one).
std::string web_host_in_use();

}  // namespace tavro::app
