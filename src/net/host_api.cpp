/*
 * Carries the output of a session's host threads to the network thread as commands tagged with the
 * session id, so those threads never touch session state themselves. Frames and capture failures
 * go through post_host_msg, while cursor updates are sent on the channel directly. The desktop
 * factories only wrap the backend constructors, so nothing is created until the network side calls
 * them.
 */
#include "net/host_api.h"

#include "net/perf_log.h"

namespace tavro {

namespace {

class NetSink final : public host::HostSink {
  public:
    NetSink(Sender<NetCmd> net, std::uint32_t sid) : net_(std::move(net)), sid_(sid) {}
    bool frame(proto::peer::Frame part) override {
        return post_host_msg(net_, sid_, std::move(part));
    }
    bool cursor_shape(proto::peer::CursorShape shape) override {
        return net_.send(cmd::HostCursor{proto::PeerMsg(std::move(shape)), sid_});
    }
    bool cursor_pos(proto::peer::CursorPos pos) override {
        return net_.send(cmd::HostCursor{proto::PeerMsg(pos), sid_});
    }
    void capture_failed() override { (void)post_host_msg(net_, sid_, CaptureFailure{}); }

  private:
    Sender<NetCmd> net_;
    std::uint32_t sid_;
};

}  // namespace

bool post_host_msg(const Sender<NetCmd>& net, std::uint32_t sid, HostOutput out) {
    if (auto* frame = std::get_if<proto::peer::Frame>(&out))
        return net.send(cmd::HostFrame{proto::PeerMsg(std::move(*frame)), sid});
    (void)net.send(cmd::CaptureFailed{sid});
    // False even when the failure command was queued, so a true result can only mean a frame is on
    // its way.
    return false;
}

std::unique_ptr<host::HostSink> make_net_sink(Sender<NetCmd> net, std::uint32_t sid) {
    return std::make_unique<NetSink>(std::move(net), sid);
}

CaptureFactory desktop_capture_factory() {
    return [] {
        // The baseline switch is asked for when the factory runs, not when it is made.
        return host::make_capture_backend(perf_baseline(),
                                          [](const std::string& line) { perf_log(line); });
    };
}

InjectorFactory desktop_injector_factory() {
    return [] { return host::make_input_injector(); };
}

CursorFactory desktop_cursor_factory() {
    return [] { return host::make_cursor_source(); };
}

}  // namespace tavro
