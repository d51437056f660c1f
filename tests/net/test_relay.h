#pragma once
// The relay that end-to-end tests run two network threads through: its URL, its control
// channel ("drop ID", "mute ID", "tamper SID", "replay SID", "connect error CODE",
// "hold on|off", ...), and a crash and restart.
#include <memory>
#include <string>
#include <string_view>

#include "net/link_transport.h"

namespace tavro::testing {

class TestRelay {
  public:
    virtual ~TestRelay() = default;
    virtual std::string url() const = 0;
    // Empty means the production TLS client.
    virtual RelayConnector connector() = 0;
    // One control line; "ok ..." or "error ...".
    virtual std::string control(std::string_view line) = 0;
    // The relay ends at once, like a crash; it comes back with the identities it issued, or
    // without them (every stored token is then refused).
    virtual void kill() = 0;
    virtual bool restart(bool keep_identities = true) = 0;
};

}  // namespace tavro::testing
