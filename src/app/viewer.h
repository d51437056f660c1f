#pragma once
// The viewer side of the link: the remote screen as the texture "remote_screen", each
// FrameReady's tiles written into it straight from their buffers, frame statistics, and
// the host's cursor pictures in a cache of 64.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/gui_port.h"
#include "net/host/input.h"
#include "net/net_event.h"

namespace tavro::app {

using MonoInstant = std::chrono::steady_clock::time_point;

struct CursorTexture {
    Texture texture;
    std::uint16_t width = 0, height = 0, hot_x = 0, hot_y = 0;
};

// Random keys per map, so a peer cannot choose shape ids that all land in one bucket.
struct CursorIdHash {
    std::uint64_t seed;
    CursorIdHash();
    std::size_t operator()(std::uint32_t id) const;
};

inline constexpr std::size_t kCursorCacheSize = 64;
inline constexpr std::uint32_t kCursorChannelBit = 1;

struct ViewerState {
    // "remote_screen", from the first frame taken: the only copy of the remote screen.
    std::optional<Texture> texture;
    std::uint32_t width = 0, height = 0;

    std::deque<MonoInstant> frame_times;  // accepted frames of the last 2 s
    MonoInstant stats_since{};
    std::uint64_t decode_sum_us = 0;
    std::uint32_t frames = 0, content_frames = 0;
    std::uint32_t decode_max_us = 0, decode_last_us = 0;

    std::deque<std::uint32_t> cursor_order;  // shape ids in first-insertion order
    std::unordered_map<std::uint32_t, CursorTexture, CursorIdHash> cursors;

    // Written by the remote view and input capture.
    double local_move_time = 0;
    std::optional<std::pair<float, float>> local_pointer;
    bool pointer_inside = false;

    std::uint16_t cursor_x = 0, cursor_y = 0;  // fractions 0..65535 of the frame
    std::uint8_t cursor_visible = 2;           // 0 hidden, 1 shown, 2 nothing received yet
    std::uint32_t cursor_shape = 0;
    bool cursor_channel = false;

    double last_move_sent = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> last_sent_pos;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> pending_move;
    double last_frame_time = 0;
    host::PressedInputs pressed;
    bool had_focus = false;
    std::uint8_t buttons_down[3] = {0, 0, 0};  // left, right, middle
};

// A fresh, empty state stamped with `now`.
ViewerState new_viewer_state(MonoInstant now);

// Applies a frame of the viewed session (its tiles to the texture, which a new frame size
// makes anew, black outside the tiles) and always releases the event's hold on the frame
// token. `perf` receives the statistics line every 2 s.
void apply_frame(ViewerState& v, ev::FrameReady& frame, const std::shared_ptr<TextureStore>& tex,
                 double now, MonoInstant mono, const std::function<void(std::string)>& perf);

// True for a frame the viewer takes: sides 1..8192, at most 16,777,216 pixels, every tile
// non-empty, inside the frame without overflow and with exactly its bytes.
bool frame_acceptable(const DecodedFrame& f);

// Caches a cursor picture under its id (first-insertion eviction beyond 64).
void apply_cursor_shape(ViewerState& v, ev::CursorShape& shape,
                        const std::shared_ptr<TextureStore>& tex);

void apply_cursor_pos(ViewerState& v, const ev::CursorPos& pos);

// Forgets what the input capture sent (the last and pending move, the buttons pressed)
// and returns the releases of every key and button the host holds because of it: key-ups
// first, then button-ups. `had_focus` stays as it is.
std::vector<proto::RemoteInput> take_held_input_releases(ViewerState& v);

}  // namespace tavro::app
