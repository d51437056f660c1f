// Commands to the network thread, and the releases of every key and button the remote
// side still holds: on leaving remote-screen-only mode, and whenever the remote view is
// off the screen.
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
        const std::uint32_t sid = app.remote_only.sid;
        for (const proto::RemoteInput& item : take_held_input_releases(app.net->viewer))
            send_net_cmd(app, cmd::RemoteInput{sid, item});
    }
    gui.request_repaint();
}

void release_hidden_view_input(App& app, GuiPort& gui) {
    if (!app.net) return;
    NetLink& link = *app.net;
    // Focus changes are the view's own to see (in the frame's input, where the keys are);
    // a minimised window draws no frame in which it could.
    const bool shown = link.view_slot && link.view_slot->control != 0 &&
                       (app.remote_only.state != 2 || app.page == Page::Sessions) &&
                       gui.window().minimized != true;
    if (shown) return;
    link.viewer.had_focus = false;
    std::vector<proto::RemoteInput> items = take_held_input_releases(link.viewer);
    if (!link.view_slot) return;  // the session is gone, and the host released with it
    for (const proto::RemoteInput& item : items)
        send_net_cmd(app, cmd::RemoteInput{link.view_slot->sid, item});
}

void net_stop(App& app) {
    if (!app.net || !app.net->handle) return;
    std::optional<NetHandle> h = std::move(app.net->handle);
    app.net->handle.reset();
    stop_net_thread(*h);
    // Dropping the handle sends Shutdown once more; the thread has gone or will.
}

}  // namespace tavro::app
