#pragma once
// The plain records the application object holds and the drawing code reads: toasts,
// chat lines, dialogs, the outgoing attempt, preview samples, the update offer and the
// notification popup's shared record. Values only; the operations live beside `App`.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/gui_port.h"
#include "app/update_check.h"
#include "app/update_download.h"

namespace tavro::app {

// ---- toasts ----

enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

struct Toast {
    std::string text;
    std::optional<std::string> action;  // label of the action link
    double time = 0;                    // GUI time of the push
    std::uint8_t dismissed = 0;         // set by the toast view
    ToastKind kind = ToastKind::Info;
    // Unique in the process, set at the push: the toast view's id (two toasts of one
    // logic pass share their time).
    std::uint64_t serial = 0;
};

// Oldest first; at most four after every push.
using Toasts = std::vector<Toast>;

inline constexpr std::size_t kMaxToasts = 4;
inline constexpr double kToastLifetime = 4.2;  // seconds, for every kind but Error

// ---- chat ----

struct ChatLine {
    std::string text;
    std::string clock;        // "hh:mm" at UTC+3
    std::int64_t ts = 0;      // Unix seconds
    bool out = false;         // sent from this computer
    std::uint8_t status = 0;  // 1 loaded from the stored history, 0 of this session
};

// ---- the connect form's attempt and the preview samples ----

struct PendingConnect {
    std::string peer_name;
    std::optional<std::string> sas;  // the 4-digit check code
    std::optional<std::uint32_t> sid;
    double started = -1.0;  // GUI time, -1 until known
    std::uint32_t peer_id = 0;
    std::uint8_t stage = 255;  // last progress phase; 255 not started
};

struct SessionEntry {
    std::string peer_name;
    std::uint8_t state = 0;  // 0 and 1 connected (1 view only), 2 regripping, 3 lost
    std::uint8_t attempt = 0;
    std::uint8_t max_attempts = 5;
    std::optional<std::uint32_t> latency_ms;  // for states 0 and 1
    std::uint32_t peer_id = 0;
    bool control = false;
};

struct FileEntry {
    std::optional<std::uint64_t> size;  // none for a folder
    std::string name;
    std::string date;  // "dd.mm.yyyy"
};

namespace transfer {
struct Queued {};
struct Carrying {
    float progress = 0;  // 0..1
};
struct Delivered {};
struct Failed {
    std::string reason;
};
}  // namespace transfer
using TransferState =
    std::variant<transfer::Queued, transfer::Carrying, transfer::Delivered, transfer::Failed>;

struct TransferEntry {
    std::string name;
    TransferState state;
    std::uint64_t size = 0;
};

struct AllowedId {
    std::string name;
    std::uint32_t id = 0;
};

// The sample "wants to reach out" request of the preview Sessions page.
struct PreviewRequest {
    std::string peer_name;
    std::uint32_t peer_id = 0;
};

// ---- update ----

// The release document, a check's result and the download's message, as the update
// engine defines them.
using tavro::ReleaseInfo;
using tavro::UpdateMsg;
using UpdateCheckResult = tavro::CheckResult;

// ---- dialogs ----

// The mascot of a dialog.
enum class MascotMood : std::uint8_t { Alert = 4, None = 255 };

namespace confirm {
struct EndSession {
    std::size_t index = 0;  // into the preview sessions
};
struct Notice {};
struct QuitApp {};
struct RestartService {};
struct InstallUpdate {
    ReleaseInfo release;
};
struct DeleteChatHistory {};
struct DeleteRecents {};
}  // namespace confirm
using ConfirmAction =
    std::variant<confirm::EndSession, confirm::Notice, confirm::QuitApp, confirm::RestartService,
                 confirm::InstallUpdate, confirm::DeleteChatHistory, confirm::DeleteRecents>;

struct ConfirmDialog {
    std::string title;
    std::vector<std::string> lines;
    ConfirmAction action;
    bool danger = false;
    MascotMood mood = MascotMood::None;
};

// ---- shell state ----

// The mascot's easter egg: five quick taps spray a burst of ink drops.
struct InkParticle {
    float x = 0, y = 0;    // points
    float vx = 0, vy = 0;  // points per second
    float radius = 0;
};

struct InkBurst {
    std::vector<InkParticle> particles;
    float age = 0;  // seconds
};

struct MascotTaps {
    std::vector<double> taps;  // GUI times of recent taps
    std::optional<InkBurst> burst;
    double burst_last = 0;  // GUI time of the burst's last update
};

// Remote-screen-only mode.
struct RemoteOnly {
    std::uint32_t state = 2;  // 0 on (toolbar not placed), 1 on (toolbar_rect valid), 2 off
    float toolbar_rect[4] = {0, 0, 0, 0};  // min x, min y, max x, max y in points
    std::uint32_t sid = 0;
    std::uint8_t prev_fullscreen = 0;
    std::uint8_t restore_fullscreen = 0;
};

// ---- the notification popup ----

struct RgbTriple {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const RgbTriple&) const = default;
};

// The card's colours as a snapshot of the window's theme: surface, border, text, muted,
// glyph (muted) and accent.
using PopupColors = std::array<RgbTriple, 6>;

// Shared between the GUI thread and the popup's own thread "tavro-msgpopup"; one per
// process. The GUI writes the content and reads the click back; the popup thread owns
// its window.
struct PopupShared {
    std::atomic<std::uintptr_t> popup_window{0};  // set by the popup thread once it exists
    std::atomic<bool> pending_show{false};

    // First lock: the GUI context the popup wakes after a click.
    std::mutex wake_mu;
    std::optional<GuiContext> wake_ctx;

    // The click, read and cleared by the per-frame logic: a session id, or 0 for a click
    // without one.
    std::mutex click_mu;
    std::optional<std::uint32_t> clicked;

    // Second lock: the content.
    std::mutex state_mu;
    std::string title, detail, message, hint;
    std::uintptr_t main_window = 0;
    std::uint32_t sid = 0;       // shown session
    std::uint32_t open_sid = 0;  // session to open on a click
    bool has_colors = false;
    RgbTriple colors[6];  // surface, border, text, muted, glyph, accent
    // The popup thread's own drawing state.
    bool rounded = false;
    std::vector<std::uint8_t> mask;
    int mask_size = 0;
    bool close_hovered = false, pressed = false, tracking = false;
};

}  // namespace tavro::app
