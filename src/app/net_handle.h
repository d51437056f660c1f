#pragma once
// The GUI's hold on the network thread: its command sender and join handle. Stopping
// sends Shutdown and hands the join to a short-lived "tavro-join" thread, waiting at
// most one second for it, so a network thread that does not end never hangs the GUI.
#include <chrono>
#include <optional>
#include <thread>

#include "common/channel.h"
#include "net/net_cmd.h"

namespace tavro::app {

inline constexpr std::chrono::milliseconds kNetStopWait{1000};

class NetHandle {
  public:
    NetHandle(Sender<NetCmd> cmd, std::optional<std::thread> join)
        : cmd(std::move(cmd)), join(std::move(join)) {}
    NetHandle(NetHandle&&) noexcept = default;
    NetHandle& operator=(NetHandle&&) = delete;
    NetHandle(const NetHandle&) = delete;
    // Stops the thread (at most `kNetStopWait`), then lets go of the sender.
    ~NetHandle();

    Sender<NetCmd> cmd;
    std::optional<std::thread> join;
};

// Sends Shutdown and, when the join handle is still held, joins it on "tavro-join" for at
// most `wait`. Never fails; a second call only sends Shutdown again.
void stop_net_thread(NetHandle& h, std::chrono::milliseconds wait = kNetStopWait);

}  // namespace tavro::app
