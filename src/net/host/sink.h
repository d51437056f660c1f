#pragma once
// What the host's capture and cursor threads emit, as plain records, and the sink that
// carries them to the network thread (which seals them for the viewer).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavro::host {

// One encoded rectangle of a frame: a complete JPEG file of w x h pixels.
struct HostTile {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    std::vector<std::uint8_t> jpeg;
};

// One part of a frame; no tiles is a heartbeat.
struct HostFramePart {
    std::uint32_t seq = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<HostTile> tiles;
};

// A cursor picture: w x h RGBA (straight alpha), rows top to bottom.
struct HostCursorShape {
    std::uint32_t id = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    std::uint16_t hot_x = 0;
    std::uint16_t hot_y = 0;
    std::vector<std::uint8_t> rgba;
};

// Cursor position as fractions 0..65535 of the primary screen; shape 0 when none is known.
struct HostCursorPos {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool visible = false;
    std::uint32_t shape = 0;
};

// Bound to one session by whoever makes it. Each thread owns its own sink.
class HostSink {
  public:
    virtual ~HostSink() = default;
    // False when the network thread is gone: the record is dropped and the caller ends.
    virtual bool frame(HostFramePart part) = 0;
    virtual bool cursor_shape(HostCursorShape shape) = 0;
    virtual bool cursor_pos(HostCursorPos pos) = 0;
    // The capture gave up; the session is to close with "capture failed".
    virtual void capture_failed() = 0;
};

// Performance-log line writer; empty means no log.
using LogFn = std::function<void(const std::string&)>;

inline void log_line(const LogFn& log, const std::string& line) {
    if (log) log(line);
}

}  // namespace tavro::host
