#pragma once
// The sink that carries what the host's capture and cursor threads emit (peer messages
// for the viewer, and the failure notice) to the network thread.
#include <functional>
#include <string>

#include "proto/src/peer_msg.h"

namespace tavro::host {

// Bound to one session by whoever makes it. Each thread owns its own sink.
class HostSink {
  public:
    virtual ~HostSink() = default;
    // False when the network thread is gone: the record is dropped and the caller ends.
    virtual bool frame(proto::peer::Frame part) = 0;  // no tiles: a heartbeat
    virtual bool cursor_shape(proto::peer::CursorShape shape) = 0;
    virtual bool cursor_pos(proto::peer::CursorPos pos) = 0;
    // The capture gave up; the session is to close with "capture failed".
    virtual void capture_failed() = 0;
};

// Performance-log line writer; empty means no log.
using LogFn = std::function<void(const std::string&)>;

inline void log_line(const LogFn& log, const std::string& line) {
    if (log) log(line);
}

}  // namespace tavro::host
