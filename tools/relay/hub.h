#pragma once
// The relay's routing: identities, relay sessions between two clients, forwarding of
// binary frames, presence, and the fault hooks driven by the control channel. It knows
// clients only through `Peer`, so it runs the same over plain TCP and TLS.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/crypto.h"
#include "tools/relay/identities.h"
#include "tools/relay/messages.h"

namespace tavro::relay {

// One client connection as the hub sees it. None of these calls back into the hub
// before returning; a connection that ends reports it later through `Hub::detach`.
class Peer {
  public:
    virtual ~Peer() = default;
    virtual void send_text(std::string text) = 0;
    virtual void send_binary(std::shared_ptr<const Bytes> data) = 0;
    virtual void drop() = 0;      // close the socket, no close frame
    virtual void close_ws() = 0;  // a WebSocket close, then the end of the connection
    // From now on nothing reaches the client, pongs included, and what it sends is
    // ignored: a relay gone silent. Lasts until the connection ends.
    virtual void mute() = 0;
    // More is queued to the client than the relay lets pile up for it: whoever sends it
    // frames is not read until it has drained (the slow reader holds its senders back).
    virtual bool congested() const = 0;
    // Calls `resume` once, later, when the queue has drained or the client is gone.
    virtual void when_drained(std::function<void()> resume) = 0;
};

struct HubOptions {
    std::size_t max_sessions_per_client = 8;
    std::size_t connects_per_window = 20;
    std::chrono::seconds connect_window{10};
    std::size_t max_identities = 100000;
    // Hellos without a token (each makes an identity, which is kept for good) are limited
    // as connect requests are; relay-wide, since every client comes from loopback.
    std::size_t new_identities_per_window = 20;
    std::chrono::seconds new_identity_window{10};
    std::size_t max_held_connects = 1024;
    bool verbose = false;  // also log every forwarded frame
};

using ConnId = std::uint64_t;

class Hub {
  public:
    Hub(Identities ids, HubOptions options);

    ConnId attach(Peer* peer);
    void detach(ConnId conn);  // the client is gone: its sessions end with "offline"
    bool greeted(ConnId conn) const;

    void on_text(ConnId conn, std::string_view text);
    // The member the frame was passed to (which may now be congested); null when it went
    // nowhere.
    Peer* on_binary(ConnId conn, std::shared_ptr<Bytes> data);

    // One control line; returns the reply line ("ok ..." or "error ...").
    std::string control(std::string_view line);

  private:
    struct Client {
        Peer* peer = nullptr;
        std::string id;  // empty until welcomed
        std::set<std::uint32_t> sids;
        std::deque<std::chrono::steady_clock::time_point> connects;
    };
    struct Session {
        ConnId caller = 0, callee = 0;
    };
    struct HelloHook {
        std::string mode;  // error, raw, close, drop, ignore
        std::string arg;
    };

    void send(ConnId conn, std::string text);
    void send_error(ConnId conn, std::optional<std::uint32_t> sid, ErrorCode code);
    void on_hello(ConnId conn, Client& c, const Hello& h);
    void on_connect(ConnId conn, Client& c, const Connect& m);
    void pair(ConnId conn, const std::string& to);
    void on_close(ConnId conn, Client& c, std::uint32_t sid);
    void end_session(std::uint32_t sid, std::optional<ConnId> except, CloseReason reason);
    std::optional<std::uint32_t> new_sid() const;
    ConnId conn_of(std::string_view id) const;  // 0 when offline

    Identities ids_;
    HubOptions opt_;
    ConnId next_conn_ = 1;
    std::map<ConnId, Client> clients_;
    std::map<std::string, ConnId, std::less<>> online_;
    std::map<std::uint32_t, Session> sessions_;
    std::deque<std::chrono::steady_clock::time_point> new_identities_;

    // Fault hooks.
    bool hold_ = false;
    std::deque<std::pair<ConnId, std::string>> held_;
    std::optional<HelloHook> next_hello_;
    std::optional<ErrorCode> next_connect_error_;
    std::map<std::uint32_t, int> tamper_, replay_;
};

}  // namespace tavro::relay
