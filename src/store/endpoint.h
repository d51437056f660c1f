#pragma once
// The built-in relay endpoint. The settings record's default relay host and the relay URL
// both come from here, so they cannot drift apart.
#include <string_view>

namespace tavro {

inline constexpr std::string_view kDefaultRelayHost = "relay.tavro.app";
inline constexpr std::string_view kRelayScheme = "wss://";
inline constexpr std::string_view kRelayPath = "/ws";
inline constexpr std::string_view kDefaultRelayUrl = "wss://relay.tavro.app/ws";

static_assert(kDefaultRelayUrl.size() ==
                  kRelayScheme.size() + kDefaultRelayHost.size() + kRelayPath.size() &&
              kDefaultRelayUrl.starts_with(kRelayScheme) &&
              kDefaultRelayUrl.substr(kRelayScheme.size(), kDefaultRelayHost.size()) ==
                  kDefaultRelayHost &&
              kDefaultRelayUrl.ends_with(kRelayPath));

}  // namespace tavro
