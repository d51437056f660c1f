#pragma once
// Two sessions, a host and a viewer, joined by an in-memory relay that carries their
// SendRelay actions to each other and turns a Teardown with send_close into the relay's
// Closed (peer) for the other side. A small stand-in for the pump answers AutoAccept.
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "net/session.h"
#include "proto/src/pairing.h"

namespace tavro::testing {

std::string describe(const NetEvent& e);
std::string describe(const SessionAction& a);

struct Side {
    Session s;
    std::vector<std::string> log;      // every action, in order
    std::vector<NetEvent> events;      // kept alive: FrameReady holds its frame until erased
    std::vector<SessionAction> other;  // everything but SendRelay and Event
    std::vector<Bytes> sent;
    std::vector<act::Teardown> teardowns;

    template <class E>
    std::vector<E*> events_of() {
        std::vector<E*> out;
        for (auto& e : events)
            if (auto* p = std::get_if<E>(&e)) out.push_back(p);
        return out;
    }
    template <class A>
    std::vector<A*> actions_of() {
        std::vector<A*> out;
        for (auto& a : other)
            if (auto* p = std::get_if<A>(&a)) out.push_back(p);
        return out;
    }
    void clear_logs() {
        log.clear();
        events.clear();
        other.clear();
        sent.clear();
        teardowns.clear();
    }
};

struct RelayClosed {
    proto::RelayCloseReason reason;
};
using WireItem = std::variant<Bytes, RelayClosed>;

struct PairOptions {
    bool open_mode = false;
    std::optional<std::string> host_password = std::string("123-456");
    std::string viewer_password = "123456";
    bool open_allowed = true;
    bool want_control = true;
    std::string name =
        "Ay\xC5\x9F"
        "e";
    // The stand-in pump's capture size on AutoAccept; 0 x 0 when no backend can be made.
    std::uint32_t capture_w = 1280, capture_h = 720;
    bool answer_auto_accept = true;
};

class Pair {
  public:
    static constexpr std::uint32_t kSid = 4242;

    explicit Pair(PairOptions o = {});

    // Delivers queued relay traffic, alternating sides, until the wire is quiet.
    void run(int max_steps = 1000);
    // Delivers the next queued item to one side, if there is one.
    void step(Role to);
    // Feeds one side's actions through the stand-in pump.
    void apply(Role side, SessionActions actions);
    // Seals a message on one side and queues it for the other, as a misbehaving peer would.
    void forge(Role from, const proto::PeerMsg& msg);

    Side& side(Role r) { return r == Role::Host ? host : viewer; }
    Session& hs() { return host.s; }
    Session& vs() { return viewer.s; }
    MonoTime now() const { return clock.mono(); }

    ManualClock clock;
    PairOptions opt;
    Side host, viewer;
    std::deque<WireItem> to_host, to_viewer;
    bool hold_wire = false;  // sends are recorded but not queued
};

// A pair that has paired, accepted and exchanged Caps; both sides open, logs cleared.
Pair open_pair(PairOptions o = {});

}  // namespace tavro::testing
