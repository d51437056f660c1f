#pragma once
// What the network thread uses of host capture and input: the three factories of its
// start record, and the sink through which the capture and cursor threads of one session
// post their output back as commands.
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "common/channel.h"
#include "common/result.h"
#include "net/host/capture_backend.h"
#include "net/host/capture_loop.h"
#include "net/host/clock.h"
#include "net/host/cursor_loop.h"
#include "net/host/input.h"
#include "net/host/sink.h"
#include "net/host/stop.h"
#include "net/net_cmd.h"

namespace tavro {

using host::AckStamp;
using CaptureBackendPtr = host::BackendPtr;

using CaptureFactory = std::function<Result<CaptureBackendPtr>()>;
using InjectorFactory = std::function<std::unique_ptr<host::InputInjector>()>;
// Null: no cursor channel; the frames keep their drawn cursor.
using CursorFactory = std::function<std::unique_ptr<host::CursorSource>()>;

// The capture thread's output: an encoded frame, or the failure of its capture.
struct CaptureFailure {
    std::string text;
};
using HostOutput = std::variant<proto::peer::Frame, CaptureFailure>;

// Posts HostFrame, or CaptureFailed (the failure's text is dropped). True only when a
// frame was queued.
bool post_host_msg(const Sender<NetCmd>& net, std::uint32_t sid, HostOutput out);

// The sink of one session's host threads, posting through post_host_msg.
std::unique_ptr<host::HostSink> make_net_sink(Sender<NetCmd> net, std::uint32_t sid);

// The real grabber, injector and cursor reader of this desktop.
CaptureFactory desktop_capture_factory();
InjectorFactory desktop_injector_factory();
CursorFactory desktop_cursor_factory();

}  // namespace tavro
