#include "net/host_api.h"

#include <turbojpeg.h>

#include <algorithm>
#include <deque>
#include <thread>

namespace tavro {

namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

constexpr std::uint32_t kTile = 64;
constexpr int kJpegQuality = 80;
// Tiles go out in parts well under the 1 MiB relay message.
constexpr std::size_t kPartBytes = 512 * 1024;

bool seq_later(std::uint32_t a, std::uint32_t b) { return std::int32_t(a - b) > 0; }

class JpegEncoder {
  public:
    JpegEncoder() : tj_(tjInitCompress()) {}
    ~JpegEncoder() {
        if (tj_) tjDestroy(tj_);
    }
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    std::optional<Bytes> encode(const std::uint8_t* top_left, std::uint32_t w, std::uint32_t h,
                                std::uint32_t pitch) {
        if (!tj_) return std::nullopt;
        unsigned char* buf = nullptr;
        unsigned long size = 0;
        std::optional<Bytes> out;
        if (tjCompress2(tj_, top_left, static_cast<int>(w), static_cast<int>(pitch),
                        static_cast<int>(h), TJPF_RGBA, &buf, &size, TJSAMP_420, kJpegQuality,
                        TJFLAG_FASTDCT) == 0)
            out.emplace(buf, buf + size);
        tjFree(buf);
        return out;
    }

  private:
    tjhandle tj_;
};

bool tile_changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                  std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                  std::uint32_t pitch) {
    for (std::uint32_t row = y; row < y + h; ++row) {
        const std::size_t off = std::size_t(row) * pitch + std::size_t(x) * 4;
        if (!std::equal(a.begin() + off, a.begin() + off + std::size_t(w) * 4, b.begin() + off))
            return true;
    }
    return false;
}

struct Flow {
    CaptureConfig& cfg;
    std::deque<std::uint32_t> in_flight;
    std::uint32_t next_seq = 1;

    bool stopped() const { return cfg.stop->load(); }

    // Applies one stamp; false when the acks channel is closed.
    bool wait_ack(milliseconds timeout) {
        RecvStatus status{};
        auto stamp = cfg.acks.recv_timeout(timeout, &status);
        if (!stamp) return status != RecvStatus::Disconnected;
        while (!in_flight.empty() && !seq_later(in_flight.front(), stamp->seq))
            in_flight.pop_front();
        return true;
    }

    // Waits for room in the window, then posts the part; false to end the thread.
    bool send(proto::peer::Frame part) {
        while (in_flight.size() >= cfg.window) {
            if (stopped() || !wait_ack(milliseconds(10))) return false;
        }
        if (stopped()) return false;
        part.seq = next_seq++;
        in_flight.push_back(part.seq);
        return post_host_msg(cfg.net, cfg.sid, std::move(part));
    }
};

}  // namespace

Status OverlayToggle::grab(std::vector<std::uint8_t>& rgba) {
    const bool want = flag_->load();
    if (want != applied_) {
        inner_->set_cursor_overlay(want);
        applied_ = want;
    }
    return inner_->grab(rgba);
}

CaptureConfig capture_config_defaults(bool baseline) {
    CaptureConfig cfg;
    if (baseline) {
        cfg.interval = milliseconds(66);
        cfg.window = 1;
        cfg.encode_threads = 1;
        cfg.adaptive = false;
    } else {
        cfg.interval = milliseconds(33);
        cfg.window = 2;
        cfg.encode_threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        cfg.adaptive = true;
    }
    return cfg;
}

bool post_host_msg(const Sender<NetCmd>& net, std::uint32_t sid, HostOutput out) {
    if (auto* frame = std::get_if<proto::peer::Frame>(&out))
        return net.send(cmd::HostFrame{proto::PeerMsg(std::move(*frame)), sid});
    (void)net.send(cmd::CaptureFailed{sid});
    return false;
}

void capture_thread_loop(CaptureConfig cfg) {
    Flow flow{cfg, {}, 1};
    JpegEncoder jpeg;
    const auto [width, height] = cfg.backend->size();
    const std::uint32_t pitch = width * 4;
    std::vector<std::uint8_t> prev, cur(std::size_t(pitch) * height);
    auto next_grab = Steady::now();
    while (!flow.stopped()) {
        const auto now = Steady::now();
        if (now < next_grab || flow.in_flight.size() >= cfg.window) {
            auto wait = std::min(milliseconds(10),
                                 std::chrono::ceil<milliseconds>(std::max(next_grab - now,
                                                                          Steady::duration{})));
            if (!flow.wait_ack(std::max(wait, milliseconds(1)))) return;
            continue;
        }
        next_grab = now + cfg.interval;
        Status grabbed = cfg.backend->grab(cur);
        if (!grabbed || cur.size() != std::size_t(pitch) * height) {
            post_host_msg(cfg.net, cfg.sid, CaptureFailure{grabbed.error()});
            return;
        }
        proto::peer::Frame part{0, width, height, {}};
        std::size_t part_bytes = 0;
        for (std::uint32_t y = 0; y < height; y += kTile) {
            for (std::uint32_t x = 0; x < width; x += kTile) {
                const std::uint32_t w = std::min(kTile, width - x), h = std::min(kTile, height - y);
                if (!prev.empty() && !tile_changed(prev, cur, x, y, w, h, pitch)) continue;
                auto encoded = jpeg.encode(cur.data() + std::size_t(y) * pitch + x * 4, w, h, pitch);
                if (!encoded) {
                    post_host_msg(cfg.net, cfg.sid, CaptureFailure{"jpeg encode"});
                    return;
                }
                part_bytes += encoded->size() + 16;
                part.tiles.push_back(proto::Tile{static_cast<std::uint16_t>(x),
                                                 static_cast<std::uint16_t>(y),
                                                 static_cast<std::uint16_t>(w),
                                                 static_cast<std::uint16_t>(h),
                                                 std::move(*encoded)});
                if (part_bytes >= kPartBytes) {
                    if (!flow.send(std::move(part))) return;
                    part = proto::peer::Frame{0, width, height, {}};
                    part_bytes = 0;
                }
            }
        }
        if (!part.tiles.empty() && !flow.send(std::move(part))) return;
        prev.swap(cur);
        cur.resize(prev.size());
    }
}

void cursor_thread_loop(std::unique_ptr<CursorSource> src, Sender<NetCmd> net, std::uint32_t sid,
                        std::shared_ptr<std::atomic<bool>> stop) {
    std::optional<CursorSample> last;
    std::vector<std::uint32_t> shapes_sent;
    while (!stop->load()) {
        const CursorSample now = src->sample();
        if (now.shape != 0 &&
            std::find(shapes_sent.begin(), shapes_sent.end(), now.shape) == shapes_sent.end()) {
            if (auto shape = src->shape(now.shape)) {
                if (!net.send(cmd::HostCursor{proto::PeerMsg(std::move(*shape)), sid})) return;
            }
            shapes_sent.push_back(now.shape);
            if (shapes_sent.size() > 32) shapes_sent.erase(shapes_sent.begin());
        }
        if (!last || last->shape != now.shape || last->visible != now.visible ||
            last->x != now.x || last->y != now.y) {
            if (!net.send(cmd::HostCursor{
                    proto::PeerMsg(proto::peer::CursorPos{now.x, now.y, now.visible, now.shape}),
                    sid}))
                return;
            last = now;
        }
        std::this_thread::sleep_for(milliseconds(4));
    }
}

}  // namespace tavro
