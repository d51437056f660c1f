/*
 * Carries out the actions the session code returns, one after another, against the NetClient's
 * maps of sessions and host streams. Accepting a viewer leaves a capture backend in
 * pending_capture, which start_host_stream then takes over for its capture thread. A completed
 * Caps exchange may add a cursor thread to that stream. Teardown removes the session, joins its
 * threads, tells the relay if needed and keeps the counts behind the lockout and the password
 * renewal. Handlers look the sid up afresh, because an earlier action may have removed its session
 * or stream.
 */
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
#include <variant>

#include "common/overload.h"
#include "core/thread_guard.h"
#include "net/net_client.h"
#include "net/one_time_password.h"
#include "net/perf_log.h"
#include "proto/src/pairing.h"

namespace tavro {

namespace {

// A host thread whose body ends by an exception is reported and ends alone; `on_panic`
// then gives the stream the ending its owner already handles.
template <class Body, class OnPanic>
std::optional<std::thread> spawn_named(const char* name, Body body, OnPanic on_panic) {
    // The thread keeps the name as a bare pointer, so it must outlive the thread, as the string
    // literals passed here do. Linux also limits a thread name to 15 characters; "tavro-capture"
    // has 13.
    try {
        return std::thread(
            [name, body = std::move(body), on_panic = std::move(on_panic)]() mutable {
                pthread_setname_np(pthread_self(), name);
                if (!run_guarded(name, body)) (void)run_guarded(name, on_panic);
            });
    } catch (const std::system_error&) {
        return std::nullopt;  // the stream goes on without this thread
    }
}

// Makes the capture backend first, because accept_request needs its size, and parks it in
// pending_capture for start_host_stream to pick up. The session's state is checked before the
// accept, so a session no longer in AutoAccepting gets no answer from here.
void on_auto_accept(NetClient& c, std::uint32_t sid, act::AutoAccept& a) {
    auto it = c.sessions.find(sid);
    if (it == c.sessions.end()) return;
    Session& s = it->second;
    const bool auto_accepting = s.role == Role::Host && s.state == SessionState::AutoAccepting;
    SessionActions next;
    auto made = c.capture_factory ? c.capture_factory() : Result<CaptureBackendPtr>(err("none"));
    if (made) {
        auto [w, h] = (*made)->size();
        c.pending_capture = std::move(made).value();
        if (auto_accepting) next = accept_request(s, true, s.want_control, w, h);
    } else if (auto_accepting) {
        // A size of 0 by 0 makes accept_request refuse the viewer when no backend could be made.
        next = accept_request(s, true, s.want_control, 0, 0);
    }
    // Being Open now means the accept went through, so the wrong-password count starts again. The
    // event goes out before the accept's own actions run, and s must not be used after them, since
    // a Teardown among them would erase the session.
    if (s.state == SessionState::Open) {
        c.wrong_attempts = 0;
        emit_net_event(c, ev::PasswordSession{sid, a.want_control, std::move(a.name)});
    }
    apply_session_actions(c, sid, std::move(next));
    // Drops a backend that no stream took, so that a later session cannot pick it up.
    c.pending_capture.reset();
}

void on_peer_caps(NetClient& c, std::uint32_t sid, const act::PeerCaps& a) {
    char line[64];
    std::snprintf(line, sizeof line, "CAPS features=0x%x sid=%u", a.features, sid);
    perf_log(line);
    auto it = c.sessions.find(sid);
    auto st = c.host_streams.find(sid);
    // Needs a host session with bit 0 agreed and a running stream. The test for an existing cursor
    // part keeps a repeated PeerCaps from starting a second thread.
    if (it != c.sessions.end() && it->second.role == Role::Host && (a.features & 1) &&
        st != c.host_streams.end() && !st->second.cursor && c.cursor_factory) {
        if (auto src = c.cursor_factory()) {
            HostStream& stream = st->second;
            // Cleared before the cursor thread starts. Done afterwards, it could overwrite the
            // true that the thread's failure handler stores, leaving the viewer with no cursor at
            // all.
            if (stream.capture) stream.capture->overlay->store(false);
            auto stop = std::make_shared<std::atomic<bool>>(false);
            std::shared_ptr<std::atomic<bool>> overlay;
            if (stream.capture) overlay = stream.capture->overlay;
            auto thread = spawn_named(
                "tavro-cursor",
                [src = std::move(src), net = c.command_sender, sid, stop]() mutable {
                    host::cursor_thread_loop(make_net_sink(std::move(net), sid), stop,
                                             std::move(src),
                                             [](const std::string& l) { perf_log(l); });
                },
                // Without the cursor channel the viewer hides its own cursor picture and
                // the frames carry the drawn cursor again, as when no reader was made.
                [net = c.command_sender, sid, overlay] {
                    if (overlay) overlay->store(true);
                    (void)make_net_sink(net, sid)->cursor_pos(proto::peer::CursorPos{});
                });
            stream.cursor = HostStream::CursorPart{stop, std::move(thread)};
        }
    }
    emit_net_event(c, ev::PeerCaps{sid, a.features});
}

// Works for a sid whose session is already gone: the lookups then find nothing, while the relay
// Close and the password count still follow the action's flags.
void on_teardown(NetClient& c, std::uint32_t sid, const act::Teardown& t) {
    auto it = c.sessions.find(sid);
    if (it != c.sessions.end()) {
        const Session& s = it->second;
        if (s.mode == SessionMode::Open && s.role == Role::Host) {
            c.open_pending = false;
            if (s.open_refused) {
                const MonoTime now = c.now();
                // Old refusals are dropped before the new one is added, so only those inside the
                // window count towards the lockout. Clearing the list afterwards makes the next
                // lockout need a full set of new refusals.
                std::erase_if(c.open_refusals,
                              [&](MonoTime at) { return now - at >= kOpenRefusalWindow; });
                c.open_refusals.push_back(now);
                if (c.open_refusals.size() >= kOpenRefusalsForLockout) {
                    c.open_lockout_until = now + kOpenLockout;
                    c.open_refusals.clear();
                }
            }
        }
        c.sessions.erase(it);
    }
    if (c.incoming == sid) c.incoming.reset();
    if (c.outgoing_marker.is_paired_with(sid)) c.outgoing_marker = OutgoingMarker::idle();
    if (auto st = c.host_streams.find(sid); st != c.host_streams.end()) {
        // The stream leaves the map before its threads are stopped. stop_host_stream joins them,
        // so this call blocks until both have ended.
        HostStream stream = std::move(st->second);
        c.host_streams.erase(st);
        stop_host_stream(stream);
    }
    if (t.send_close)
        relay_send(c, net::WsText{proto::client_msg_to_json(proto::client::Close{sid})});
    // The count goes up only when wrong_password is set, since && skips the increment otherwise.
    // On renewal the normalized form is kept for pairing, while the GUI gets the password as
    // generated.
    if (t.wrong_password && ++c.wrong_attempts >= kWrongPasswordsBeforeRenewal) {
        std::string shown = new_one_time_password();
        c.one_time_password = proto::normalize_password(shown);
        c.wrong_attempts = 0;
        emit_net_event(c, ev::PasswordRenewed{std::move(shown)});
    }
}

}  // namespace

// An AutoAccept calls this function again with the accept's actions, which all run before the rest
// of the outer list.
void apply_session_actions(NetClient& c, std::uint32_t sid, SessionActions actions) {
    for (auto& action : actions) {
        std::visit(Overload{
                       [&](act::SendRelay& a) {
                           // An oversized message is dropped whole. The limit is checked without
                           // the four sid bytes added below.
                           if (a.bytes.size() > kMaxSendRelayBytes) return;
                           Bytes msg;
                           msg.reserve(a.bytes.size() + 4);
                           // Writes the sid with its highest byte first: sid 258 becomes 0, 0, 1,
                           // 2.
                           for (int shift = 24; shift >= 0; shift -= 8)
                               msg.push_back(static_cast<std::uint8_t>(sid >> shift));
                           msg.insert(msg.end(), a.bytes.begin(), a.bytes.end());
                           relay_send(c, net::WsBinary{std::move(msg)});
                       },
                       [&](act::Event& a) { emit_net_event(c, std::move(a.event)); },
                       [&](act::AutoAccept& a) { on_auto_accept(c, sid, a); },
                       [&](act::OpenPending&) { c.open_pending = true; },
                       [&](act::Inject& a) {
                           auto st = c.host_streams.find(sid);
                           if (st != c.host_streams.end() && st->second.injector)
                               st->second.injector->inject(a.input);
                       },
                       [&](act::StreamStarted& a) {
                           // The stream is started before the GUI is told, so it is in the map
                           // when SessionStarted goes out.
                           if (a.host) start_host_stream(c, sid);
                           emit_net_event(
                               c, ev::SessionStarted{sid, a.host, a.control, a.width, a.height});
                       },
                       [&](act::FrameAcked& a) {
                           // The time is taken when the action is carried out, on a clock that
                           // never goes back. An acknowledgement for a stream without capture is
                           // ignored.
                           auto st = c.host_streams.find(sid);
                           if (st != c.host_streams.end() && st->second.capture)
                               (void)st->second.capture->acks.send(
                                   AckStamp{a.seq, std::chrono::steady_clock::now()});
                       },
                       [&](act::PeerCaps& a) { on_peer_caps(c, sid, a); },
                       [&](act::Teardown& a) { on_teardown(c, sid, a); },
                   },
                   action);
    }
}

// Moves pending_capture into the new stream's capture thread. Without a backend the stream holds
// only the injector.
void start_host_stream(NetClient& c, std::uint32_t sid) {
    HostStream stream;
    stream.injector = c.injector_factory ? c.injector_factory() : nullptr;
    if (CaptureBackendPtr backend = std::move(c.pending_capture)) {
        host::CaptureConfig cfg = host::capture_config_defaults(perf_baseline());
        // The stream keeps the sending end of the channel and the thread gets the receiving end.
        // The stop and overlay flags are shared by both, and overlay starts true so that frames
        // carry the drawn cursor until a cursor channel replaces it.
        auto [acks_tx, acks_rx] = make_channel<AckStamp>();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto overlay = std::make_shared<std::atomic<bool>>(true);
        host::LogFn log = [](const std::string& line) { perf_log(line); };
        cfg.acks = std::move(acks_rx);
        cfg.net = make_net_sink(c.command_sender, sid);
        cfg.backend = std::make_unique<host::OverlayToggle>(std::move(backend), overlay, log);
        cfg.stop = stop;
        cfg.log = log;
        auto thread = spawn_named(
            "tavro-capture",
            [cfg = std::move(cfg)]() mutable { host::capture_thread_loop(std::move(cfg)); },
            // A capture thread that dies is a capture failure of its session.
            [net = c.command_sender, sid] { make_net_sink(net, sid)->capture_failed(); });
        stream.capture =
            HostStream::CapturePart{std::move(acks_tx), stop, overlay, std::move(thread)};
    }
    // emplace does not replace an existing entry, so an older stream under this sid has to go
    // first. Its threads are joined before the erase, because destroying a joinable std::thread
    // ends the program.
    if (auto old = c.host_streams.find(sid); old != c.host_streams.end()) {
        stop_host_stream(old->second);
        c.host_streams.erase(old);
    }
    c.host_streams.emplace(sid, std::move(stream));
}

// Signals each thread before joining it, or the join could wait forever. Each part is reset
// afterwards, so a second call finds no thread to stop.
void stop_host_stream(HostStream& stream) {
    // request_stop also wakes a thread that sleeps waiting for the screen or the cursor.
    if (stream.cursor) {
        host::request_stop(*stream.cursor->stop);
        if (stream.cursor->thread && stream.cursor->thread->joinable())
            stream.cursor->thread->join();
        stream.cursor.reset();
    }
    if (stream.capture) {
        host::request_stop(*stream.capture->stop);
        if (stream.capture->thread && stream.capture->thread->joinable())
            stream.capture->thread->join();
        stream.capture.reset();
    }
    // Lets go of keys and buttons the viewer still held, which would otherwise stay pressed on the
    // host.
    if (stream.injector) stream.injector->release_all();
}

}  // namespace tavro
