#pragma once
// The capture thread of a host stream: paced grabs, tile diff, quality choice, encoding,
// flow control on the viewer's acknowledgements, heartbeats and the statistics line.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/result.h"
#include "net/host/capture_backend.h"
#include "net/host/clock.h"
#include "net/host/encode.h"
#include "net/host/sink.h"

namespace tavro::host {

struct CaptureConfig {
    Receiver<AckStamp> acks;
    std::unique_ptr<HostSink> net;  // bound to the stream's session
    Nanos interval = std::chrono::milliseconds(33);
    std::size_t window = 2;  // most frames in flight
    std::size_t encode_threads = 1;
    bool adaptive = true;  // adaptive quality and the sharpening pass
    BackendPtr backend;    // wrapped in OverlayToggle by the stream's owner
    std::shared_ptr<std::atomic<bool>> stop;
    LogFn log;
    HostClock* clock = nullptr;  // the steady clock when null
};

// The stream values: 33 ms, window 2, up to 8 encoder threads, adaptive; in baseline
// mode 66 ms, 1, 1, not adaptive. Channels, sink, backend and stop flag are left empty.
CaptureConfig capture_config_defaults(bool baseline);

struct InFlightFrame {
    Instant sent{};
    std::uint32_t seq = 0;
    float encode_ms = 0;
};

struct CaptureState {
    std::deque<InFlightFrame> in_flight;
    std::size_t window = 1;
    Nanos interval{};
    std::size_t config_window = 1;
    std::size_t encode_threads = 1;
    bool adaptive = false;
    Instant last_send{};
    std::optional<Instant> stats_since;
    std::uint64_t grab_us = 0, diff_us = 0, encode_us = 0, bytes = 0, tiles = 0, rtt_us = 0;
    std::uint32_t grabs = 0, diffs = 0, encodes = 0, frames = 0, hb = 0, rtt_count = 0, lowq = 0,
                  sharp = 0;
    std::uint32_t next_seq = 0;
    float last_latency_ms = 0;

    std::atomic<bool>* stop = nullptr;
    Receiver<AckStamp>* acks = nullptr;
    HostClock* clock = nullptr;
    TileEncoder encoder;

    void reset_stats();
};

// a is later than b in wrapping 32-bit arithmetic.
inline bool seq_later(std::uint32_t a, std::uint32_t b) {
    return std::int32_t(a - b) > 0;
}

void record_acks(CaptureState& st, const AckStamp& ack);
// Waits up to `timeout` for one stamp and applies it; false when the channel is closed.
bool wait_acks_until(CaptureState& st, Nanos timeout);
// Posts the parts under flow control; false when stopped or the network thread is gone.
bool send_frame_parts(CaptureState& st, HostSink& net, std::vector<proto::peer::Frame> parts,
                      float encode_ms);
// Ok(true) all posted; Ok(false) nothing more can be sent; Error: the first failure.
Result<bool> encode_and_send_tiles(CaptureState& st, HostSink& net,
                                   const platform::CaptureFrame& frame,
                                   const std::vector<TileJob>& jobs);
// The statistics line of the period ending at `now`.
std::string stats_line(const CaptureState& st, Instant now, const std::string& backend);

// The body of "tavro-capture"; returns when stopped, a channel closed, or it gave up (then
// the sink heard capture_failed).
void capture_thread_loop(CaptureConfig cfg);

constexpr std::uint32_t kMaxGrabErrors = 30;

}  // namespace tavro::host
