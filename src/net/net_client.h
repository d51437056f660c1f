#pragma once
// The network thread "tavro-net": its start record, the state it owns, and the functions
// of its loop, command dispatch and session action pump.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/channel.h"
#include "core/wake.h"
#include "net/clock.h"
#include "net/host_api.h"
#include "net/link_transport.h"
#include "net/net_cmd.h"
#include "net/net_event.h"
#include "net/session.h"
#include "proto/src/relay_msg.h"
#include "store/records_json.h"

namespace tavro {

// One random byte for the reconnection jitter; nullopt when no source works.
using JitterSource = std::function<std::optional<std::uint8_t>()>;

// How far the GUI may fall behind. While more events than this wait in the event channel
// (or they hold more bytes), the thread reads nothing from the relay: a peer flooding it
// is held back through TCP and the relay, and nothing it sends (input included) is acted
// on while the GUI cannot answer. Reading resumes once at most half of it is left.
struct EventBound {
    std::size_t events = 1024;
    std::size_t bytes = std::size_t{16} << 20;
};

struct NetConfig {
    Receiver<NetCmd> commands;
    Sender<NetCmd> command_sender;
    Sender<NetEvent> events;
    std::string relay_url;
    std::filesystem::path data_dir;
    std::chrono::milliseconds backoff_initial{1000};
    std::chrono::milliseconds backoff_max{30000};
    std::chrono::milliseconds ping_interval{20000};
    CaptureFactory capture_factory;
    InjectorFactory injector_factory;
    CursorFactory cursor_factory;
    WakeSlot wake;
    // Seams for tests; the defaults are the real ones.
    RelayConnector connector;                    // empty: the TLS WebSocket client
    const Clock* clock = nullptr;                // null: the system clock (must outlive the thread)
    JitterSource jitter;                         // empty: the system random source
    std::chrono::seconds hello_timeout{10};      // wait for the relay's reply to the hello
    std::chrono::milliseconds offline_poll{50};  // longest command wait while offline
    EventBound event_bound;
};

// The streaming machinery of one open host session.
struct HostStream {
    struct CapturePart {
        Sender<AckStamp> acks;
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<std::atomic<bool>> overlay;
        std::optional<std::thread> thread;
    };
    struct CursorPart {
        std::shared_ptr<std::atomic<bool>> stop;
        std::optional<std::thread> thread;
    };
    std::optional<CapturePart> capture;
    std::unique_ptr<host::InputInjector> injector;
    std::optional<CursorPart> cursor;
};

// A connected relay link (online once relay_connect stored it).
struct RelayLink {
    std::unique_ptr<net::WsLink> ws;
};

// The start record's fields (moved in), then the state the thread owns.
struct NetClient : NetConfig {
    std::optional<RelayLink> link;
    std::vector<MonoTime> open_refusals;
    std::optional<MonoTime> open_lockout_until;
    bool allow_open = true;
    bool open_pending = false;
    std::string own_id;
    std::optional<std::string> one_time_password;  // six normalized digits
    std::uint32_t wrong_attempts = 0;
    std::optional<OutgoingRequest> outgoing;
    std::optional<std::string> last_error;
    std::optional<std::uint32_t> incoming;
    OutgoingMarker outgoing_marker;
    std::map<std::uint32_t, Session> sessions;
    std::map<std::uint32_t, HostStream> host_streams;
    CaptureBackendPtr pending_capture;
    bool quit = false;
    // The GUI is behind (event_bound): the relay link is not read.
    bool reading_held = false;
    // Ends the loop's wait on the relay link: holds the link's waker while online. New
    // commands and the GUI's release of a frame call it (wake_ui) from their threads.
    WakeSlot net_wake;

    MonoTime now() const { return clock->mono(); }
};

// --- the thread (net_thread.cpp) ---
NetClient make_net_client(NetConfig cfg);
void net_thread_main(NetConfig cfg);
void net_thread_entry(NetConfig cfg);
// Spawns "tavro-net" running net_thread_entry.
std::thread start_net_thread(NetConfig cfg);
// Sends the event and wakes the GUI (for the first event of a backlog: the GUI takes
// what is waiting, or asks for its next frame at once); a gone GUI sets quit.
void emit_net_event(NetClient& c, NetEvent event);
// Whether the GUI is behind now, with the bound's hysteresis (updates reading_held).
bool gui_behind(NetClient& c);

// --- the relay link (relay_link.cpp) ---
struct ConnectFailure {
    std::string text;
    bool quick_retry = false;
};
std::optional<ConnectFailure> relay_connect(NetClient& c);
void relay_send(NetClient& c, net::WsMessage message);
net::RecvOutcome relay_recv(RelayLink& link);
// Waits for a message until `deadline` (real time) or until net_wake is called.
net::RecvOutcome relay_recv_until(RelayLink& link, std::chrono::steady_clock::time_point deadline);
// Waits until `deadline` or until net_wake is called, reading nothing.
void relay_wait_until(RelayLink& link, std::chrono::steady_clock::time_point deadline);
std::optional<Identity> load_identity(const std::filesystem::path& data_dir);
std::optional<std::string> save_identity(const Identity& identity,
                                         const std::filesystem::path& data_dir);
void clear_identity(const std::filesystem::path& data_dir);
void set_read_timeout(RelayLink& link);
std::string_view fmt_relay_error_code(proto::RelayErrorCode code);
// The production connector (the TLS WebSocket client).
RelayConnector default_relay_connector();

// --- the loop (relay_loop.cpp) ---
void relay_client_run(NetClient& c);
// Ends every session as a lost relay would, joins the host threads and reports the relay
// offline with `reason`: the end of a network thread that cannot go on.
void abandon_net_client(NetClient& c, std::string reason);
void drain_net_commands(NetClient& c);
std::vector<std::uint32_t> collect_session_ids(const std::map<std::uint32_t, Session>& sessions);
void handle_server_msg(NetClient& c, proto::ServerMsg msg);
// 3 x ping when that is over 5 s, else 5 s.
std::chrono::nanoseconds silence_limit_for(std::chrono::milliseconds ping_interval);
// backoff * (750 + floor(b * 500 / 255)) / 1000, at nanosecond precision.
std::chrono::nanoseconds jittered_wait(std::chrono::nanoseconds backoff, std::uint8_t b);
inline constexpr std::chrono::seconds kOutgoingTimeout{15};

// --- commands (dispatch.cpp) ---
void dispatch_net_command(NetClient& c, NetCmd command);
// The few commands that matter while offline.
void handle_offline_command(NetClient& c, NetCmd command);
// Unicode White_Space removed.
std::string strip_unicode_space(std::string_view s);

// --- the pump (session_pump.cpp) ---
void apply_session_actions(NetClient& c, std::uint32_t sid, SessionActions actions);
void start_host_stream(NetClient& c, std::uint32_t sid);
void stop_host_stream(HostStream& stream);
inline constexpr std::size_t kMaxSendRelayBytes = 1'048'572;
inline constexpr std::uint32_t kWrongPasswordsBeforeRenewal = 5;
inline constexpr std::chrono::seconds kOpenRefusalWindow{600};
inline constexpr std::chrono::seconds kOpenLockout{600};
inline constexpr std::size_t kOpenRefusalsForLockout = 3;

}  // namespace tavro
