#pragma once
// Counts what crosses the relay link (messages, bytes, keep-alive round trips) around
// whatever connector the client uses.
#include <atomic>
#include <cstdint>
#include <memory>

#include "net/link_transport.h"

namespace tavro::netcli {

struct LinkStats {
    std::atomic<std::uint64_t> sent_messages{0}, sent_bytes{0}, recv_messages{0}, recv_bytes{0};
    std::atomic<std::uint64_t> round_trips{0}, round_trip_us{0};  // ping to pong
};

RelayConnector counting_connector(RelayConnector inner, std::shared_ptr<LinkStats> stats);

}  // namespace tavro::netcli
