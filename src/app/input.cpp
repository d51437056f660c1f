// Commands to the network thread, and leaving remote-screen-only mode with a release of
// every key and button the remote side still holds.
#include "app/app.h"
#include "net/one_time_password.h"

namespace tavro::app {

void send_net_cmd(App& app, NetCmd cmd) {
    if (!app.net || !app.net->handle) return;
    (void)app.net->handle->cmd.send(std::move(cmd));  // a gone thread drops it
}

void renew_one_time_password(App& app) {
    app.otp = new_one_time_password();
    send_net_cmd(app, cmd::SetPassword{app.otp});
}

void release_remote_input(App& app, GuiPort& gui) {
    if (app.remote_only.state == 2) return;
    app.remote_only.state = 2;
    if (app.remote_only.restore_fullscreen)
        gui.set_fullscreen(app.remote_only.prev_fullscreen != 0);
    if (app.net) {
        ViewerState& v = app.net->viewer;
        v.last_sent_pos.reset();
        v.last_move_sent = 0;
        v.pending_move.reset();
        for (auto& b : v.buttons_down) b = 0;
        const std::uint32_t sid = app.remote_only.sid;
        for (const proto::RemoteInput& item : take_release_events(v.pressed))
            send_net_cmd(app, cmd::RemoteInput{sid, item});
    }
    gui.request_repaint();
}

void net_stop(App& app) {
    if (!app.net || !app.net->handle) return;
    std::optional<NetHandle> h = std::move(app.net->handle);
    app.net->handle.reset();
    stop_net_thread(*h);
    // Dropping the handle sends Shutdown once more; the thread has gone or will.
}

}  // namespace tavro::app
