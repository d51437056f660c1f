#pragma once
// The relay's network side: one thread, one io_context, plain or TLS WebSocket clients.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "tools/relay/hub.h"

namespace tavro::relay {

struct ServerConfig {
    std::string listen_host = "127.0.0.1";  // a loopback address
    unsigned short listen_port = 0;         // 0: an ephemeral port
    std::optional<std::filesystem::path> cert, key;
    std::optional<std::filesystem::path> state;
    bool control = false;  // fault hooks as lines on stdin
    // Bytes queued to one client before it is dropped. Past a quarter of it the clients
    // that send it frames are not read until it is down to an eighth.
    std::size_t queue_cap = 8u << 20;
    // A client with its senders held back that takes nothing for this long is dropped.
    std::chrono::milliseconds stall_timeout{10000};
    std::size_t max_clients = 4096;
    std::chrono::seconds hello_timeout{10};  // upgrade and hello, from the accept
    // A welcomed client that sends nothing (no message, no ping) for this long is dropped:
    // idle connections must not fill the client cap.
    std::chrono::milliseconds idle_timeout{60000};
    // Bytes of messages still arriving, summed over all clients; a client whose message
    // takes the sum past it is dropped.
    std::size_t partial_cap = 64u << 20;
    HubOptions hub;
};

// Runs until SIGINT/SIGTERM, or the end of stdin with `control`. Returns the exit code.
int run_server(const ServerConfig& config);

}  // namespace tavro::relay
