/*
 * Lets a test process run the app through text: input lines become the app's own actions and its
 * state goes back out as JSON lines. A detached thread reads standard input, puts each line in a
 * channel and asks for a repaint, so app state is touched from tick and not from the reader. Each
 * tick first drains the channel through run, then counts new frames, then builds the state line
 * and compares it with the last one written. That order means a written line already reflects the
 * commands counted in its "done".
 */
#include "app/test_driver.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

#include "common/json.h"
#include "core/thread_guard.h"

namespace tavro::app {

// The reader thread gets the sending end of a channel and the returned driver keeps the receiving
// end, so the two share nothing else. The caller has to call tick for queued lines to have an
// effect.
std::unique_ptr<TestDriver> TestDriver::from_environment(GuiPort& gui) {
    const char* on = std::getenv("TAVRO_TEST_STDIO");
    // An unset variable and a value such as "0", "true" or "1 " give the same result: no thread is
    // started, standard input is left alone and the caller gets null.
    if (!on || std::string_view(on) != "1") return nullptr;
    auto [tx, rx] = make_channel<std::string>();
    // The repaint callback is copied and the sender is moved in, so the thread holds no reference
    // to gui or to the driver, both of which it may outlive.
    std::thread([tx = std::move(tx), wake = gui.context().repaint] {
        pthread_setname_np(pthread_self(), "tavro-testin");
        (void)run_guarded("tavro-testin", [&] {
            // getline blocks with no way to interrupt it from here, which is why the thread is
            // detached: a join could hang for as long as the input stays open. The loop ends at
            // end of input or on a failed send, and the latter is noticed when the next line
            // arrives.
            std::string line;
            while (std::getline(std::cin, line)) {
                if (!tx.send(line)) return;
                // Waking comes after the send, so the line is already queued when the repaint
                // leads to a tick. The callback may be empty, in which case the line waits for the
                // next tick that happens anyway.
                if (wake) wake();
            }
        });
    }).detach();
    return std::unique_ptr<TestDriver>(new TestDriver(std::move(rx)));
}

void TestDriver::run(App& app, const std::string& line) {
    // Splits at the first space and keeps the remainder as it is, so chat text may contain spaces.
    // "connect 123456789 -" gives the verb "connect" and the rest "123456789 -".
    const auto sp = line.find(' ');
    const std::string verb = line.substr(0, sp);
    // A line without a space needs its own case: npos + 1 wraps to 0, and substr would then return
    // the whole line as the argument.
    const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    if (verb == "connect") {
        const auto sp2 = rest.find(' ');
        const auto id = parse_peer_id(rest.substr(0, sp2));
        // The password is whatever follows the second space. A missing password and "-" both end
        // up as the empty string.
        std::string password = sp2 == std::string::npos ? std::string() : rest.substr(sp2 + 1);
        if (password == "-") password.clear();
        // An ID that doesn't parse, or an attempt already under way, drops the line with no
        // message. Tick still counts it in "done".
        if (!id || app.outgoing) return;
        PendingConnect pc;
        pc.peer_name = format_peer_id(*id);
        pc.peer_id = *id;
        // The pending attempt is recorded before the command goes out, and it is also what makes a
        // second "connect" be ignored.
        app.outgoing = std::move(pc);
        send_net_cmd(
            app, cmd::Connect{rest.substr(0, sp2), password, computer_name(), app.want_control});
    } else if (verb == "password") {
        // The app's copy and the network side are given the same text together, so the password
        // shown and the one sent don't drift apart.
        app.otp = rest;
        send_net_cmd(app, cmd::SetPassword{rest});
    } else if (verb == "check") {
        (void)start_manual_update_check(app);
    } else if (verb == "install" && app.update_offer) {
        // The offer is moved out before the reset below, which destroys the object held by the
        // optional.
        ReleaseInfo offer = std::move(*app.update_offer);
        app.update_offer.reset();  // each choice of the banner takes the offer down
        start_update_install(app, std::move(offer));
    } else if (verb == "chat" && app.net) {
        // With both sessions open the text goes to the view session; the host session is used when
        // there is no view session. Without either one the line is dropped.
        const ChatSession* slot = app.net->view_slot   ? &*app.net->view_slot
                                  : app.net->host_slot ? &*app.net->host_slot
                                                       : nullptr;
        if (!slot) return;
        const std::uint32_t sid = slot->sid;
        // The same text and session number go to the network, the store and the visible chat, so
        // the three agree on what was said and where.
        send_net_cmd(app, cmd::Chat{rest, sid});
        store_chat_message(app, sid, true, rest);
        push_chat_line(*app.net, sid, chat_line_now(app, rest, true));
    }
}

// The counters come in as arguments, which lets tick build the line a second time with frames set
// to 0 and see whether anything else changed. Text values go through json::append_string, while
// numbers, booleans and null are written directly.
std::string TestDriver::status_line(const App& app, std::uint64_t frames, std::uint64_t done) {
    std::string s = "{\"done\":" + std::to_string(done) + ",\"relay\":";
    const char* relay = "none";
    if (app.net) {
        switch (app.net->relay.state) {
            case RelayState::Connecting:
                relay = "Connecting";
                break;
            case RelayState::Online:
                relay = "Online";
                break;
            case RelayState::Offline:
                relay = "Offline";
                break;
        }
    }
    json::append_string(s, relay);
    s += ",\"own_id\":";
    s += app.own_id ? std::to_string(*app.own_id) : "null";
    // A missing session is written as null, and an open one without messages as an object with 0
    // lines and an empty "last". The emptiness check is also needed because back() on an empty
    // container is undefined.
    auto slot = [&](const char* key, const ChatSession* c) {
        s += ",\"";
        s += key;
        s += "\":";
        if (!c) {
            s += "null";
            return;
        }
        s += "{\"sid\":" + std::to_string(c->sid) + ",\"peer\":";
        json::append_string(s, c->peer_name);
        s += ",\"lines\":" + std::to_string(c->lines.size());
        s += ",\"last\":";
        json::append_string(s, c->lines.empty() ? std::string() : c->lines.back().text);
        s += "}";
    };
    slot("host", app.net && app.net->host_slot ? &*app.net->host_slot : nullptr);
    slot("view", app.net && app.net->view_slot ? &*app.net->view_slot : nullptr);
    // Keeps its default size when there is no network state or no texture yet, so "texture" is
    // present in the line either way.
    TextureSize tex;
    if (app.net && app.net->viewer.texture) tex = app.net->viewer.texture->size();
    s += ",\"frames\":" + std::to_string(frames);
    s += ",\"texture\":[" + std::to_string(tex.width) + "," + std::to_string(tex.height) + "]";
    s += ",\"recents\":" + std::to_string(app.recents.size());
    s += ",\"incoming\":";
    if (app.incoming)
        json::append_string(s, app.incoming->peer_name);
    else
        s += "null";
    s += ",\"offer\":";
    if (app.update_offer)
        json::append_string(s, app.update_offer->version);
    else
        s += "null";
    s += ",\"checking\":";
    s += app.update_check_rx ? "true" : "false";
    s += ",\"downloading\":";
    s += app.update_downloading ? "true" : "false";
    s += ",\"toasts\":[";
    for (std::size_t i = 0; i < app.toasts.size(); ++i) {
        if (i) s += ",";
        json::append_string(s, app.toasts[i].text);
    }
    s += "]}";
    return s;
}

void TestDriver::tick(App& app, GuiPort& gui) {
    // Drains the whole queue before reporting, so three lines waiting at one tick raise "done" by
    // 3 and give at most one state line.
    while (auto line = lines_.try_recv()) {
        run(app, *line);
        ++done_;
    }
    // Frames are detected by a changed time stamp, so several frames arriving between two ticks
    // count as one. A new stamp with a width of 0 is remembered but not counted.
    if (app.net && app.net->viewer.last_frame_time != last_frame_time_) {
        last_frame_time_ = app.net->viewer.last_frame_time;
        if (app.net->viewer.width > 0) ++frames_;
    }
    std::string line = status_line(app, frames_, done_);
    if (line == last_) return;
    // Frames alone change every few milliseconds: those lines at most 4 times a second.
    const std::string without_frames = status_line(app, 0, done_);
    // The comparison leaves out just the frame counter. A new texture size, toast or chat line
    // makes the texts differ and is written without delay.
    const bool only_frames = without_frames == status_line_without_frames_;
    const double t = gui.input_time();
    // After a line written at 10.00, a new frame at 10.10 is held back and one seen at 10.25 is
    // written. Returning before last_ is updated keeps the difference pending, so a later tick
    // picks it up.
    if (only_frames && t - last_print_ < 0.25) return;
    last_ = line;
    status_line_without_frames_ = without_frames;
    last_print_ = t;
    std::fputs((line + "\n").c_str(), stdout);
    // Standard output is usually block-buffered when it is a pipe, so without the flush a waiting
    // test might not see the line until much later.
    std::fflush(stdout);
}

}  // namespace tavro::app
