#pragma once
// Time as the host loops see it. Tests hand in a manual clock, so that no result depends
// on how fast the machine is.
#include <chrono>
#include <optional>

#include "common/channel.h"

namespace tavro::host {

using Instant = std::chrono::steady_clock::time_point;
using Nanos = std::chrono::nanoseconds;

// One acknowledgement of a Frame seq from the viewer.
struct AckStamp {
    std::uint32_t seq = 0;
    Instant at{};
};

class HostClock {
  public:
    virtual ~HostClock() = default;
    virtual Instant now() = 0;
    virtual void sleep_for(Nanos d) = 0;
    // Waits until `deadline` for one stamp. Status Ok, Timeout or Disconnected.
    virtual std::optional<AckStamp> recv_until(Receiver<AckStamp>& rx, Instant deadline,
                                               RecvStatus* status) = 0;
};

class SteadyClock final : public HostClock {
  public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(Nanos d) override;
    std::optional<AckStamp> recv_until(Receiver<AckStamp>& rx, Instant deadline,
                                       RecvStatus* status) override {
        return rx.recv_until(deadline, status);
    }
};

}  // namespace tavro::host
