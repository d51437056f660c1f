#pragma once
// The application object: the settings copy, the network link with the viewer state, the
// page and dialog state, the lists the pages show, the toasts, the update state and the
// handles of the shared objects. Only the GUI thread touches it. Construction, the
// per-frame logic and the small operations the pages call are declared here; nothing in
// this library draws.
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/gui_port.h"
#include "app/launch_options.h"
#include "app/net_handle.h"
#include "app/records.h"
#include "app/services.h"
#include "app/sound_chooser.h"
#include "app/store_pace.h"
#include "app/viewer.h"
#include "common/channel.h"
#include "core/wake_timer.h"
#include "net/net_cmd.h"
#include "net/net_event.h"
#include "store/records.h"
#include "store/settings_save.h"
#include "store/store.h"

namespace tavro::app {

inline constexpr double kNever = -std::numeric_limits<double>::infinity();

struct ChatSession {
    std::string peer_name;
    std::vector<ChatLine> lines;
    std::uint32_t sid = 0;
    std::uint8_t control = 0;  // host slot: the peer controls; view slot: this side controls
    // The view slot only.
    std::uint32_t peer_id = 0;
    std::uint32_t width = 0, height = 0;
    // The stored history on its way from the store writer, which reads it behind every
    // write queued before; the per-frame logic puts it before the session's own lines.
    std::optional<Receiver<std::vector<ChatRec>>> history;
};

struct IncomingRequest {
    std::string peer_name;
    std::optional<std::string> note;  // the check code of a passwordless request
    std::optional<std::uint32_t> peer_id;
    double first_shown = -1.0;  // set by the consent dialog when it first draws
    double timeout = 120.0;     // seconds
    std::uint32_t sid = 0;
    std::uint8_t view_only = 1;  // the host's choice
    std::uint8_t peer_view_only = 0;
    std::uint8_t allow_files = 0;
};

struct RequestNote {
    std::uint32_t sid = 0;
    std::optional<std::string> peer_name;
};

inline constexpr std::size_t kChatLinesKept = 2000;    // per session in memory
inline constexpr std::size_t kChatHistoryLines = 200;  // loaded at a viewer session's start

// Seconds past a shown request's deadline after which the logic rejects it when the
// dialog, which answers the deadline itself, has not.
inline constexpr double kConsentBackstop = 1.0;

struct NetLink {
    // Declared first: released last, after the handle has stopped the thread.
    Receiver<NetEvent> events;
    RelayStatus relay;  // Connecting at first
    ViewerState viewer;
    std::optional<ChatSession> host_slot;
    std::optional<ChatSession> view_slot;
    RequestNote request_note;
    double last_presence_poll = kNever;
    bool cancel_outgoing = false;
    // Taken from the channel but not handled yet (a chat line waiting for the store): the
    // first event of the next frame.
    std::optional<NetEvent> waiting_event;
    StorePace store_pace;
    // Declared last: released first, so the thread stops while it can still send.
    std::optional<NetHandle> handle;
};

struct App {
    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    // Stops the network thread first (at most 1 s), then releases the rest.
    ~App();

    // 1. Settings copy (every field of `Saved` but its legacy recents).
    bool dark = true;
    float scale = 1.0f;
    bool reduce = false;
    bool nav_open = false;
    bool show_fps = false;
    Lang lang = Lang::Tr;
    bool permanent_access = false;
    bool ask_every_time = true;
    bool only_known = false;
    bool two_factor = false;
    bool direct_first = true;
    bool autostart = false;
    bool tray_min = true;
    bool show_tips = true;
    std::string relay_host = std::string(kDefaultRelayHost);
    std::uint64_t quality = 0;
    std::uint64_t log_level = 2;
    std::string update_skip_version;
    std::uint64_t update_remind_after = 0;
    bool msg_notify = true;
    bool msg_sound = true;
    std::uint64_t sound_choice = 0;
    std::string sound_file;
    bool bar_pin = false;
    bool chat_history = true;
    bool allow_open = true;
    bool want_control = true;

    // 2. Network link: absent in preview mode.
    std::optional<NetLink> net;

    // 3. Page and selection state.
    Page page = Page::Home;
    std::optional<std::size_t> selected_session;
    std::optional<std::size_t> selected_local_file, selected_remote_file;
    std::optional<std::uint32_t> chat_sid;
    RemoteOnly remote_only;
    double toolbar_seen_at = kNever;
    std::optional<std::uint32_t> own_id;
    std::string otp;
    bool otp_shown = false;
    std::string id_text, password_text;
    std::string chat_input;
    bool focus_password = false;
    bool connect_error = false;
    bool id_menu_paste = false;     // set by an entry's context menu, taken by the form
    std::uint8_t paste_target = 0;  // 0 none, 1 ID entry, 2 password entry
    std::uint32_t id_entry_widget = 0, password_entry_widget = 0;
    std::uint8_t recents_sort = 2;  // 0 name, 1 ID, 2 last seen
    bool recents_ascending = false;
    bool typing = false;

    // 4. Lists.
    std::vector<AppRecent> recents;
    std::vector<std::size_t> recents_order;
    std::vector<SessionEntry> sessions;
    std::vector<FileEntry> local_files, remote_files;
    std::string local_files_path, remote_files_path;  // the folders the two panes show
    std::vector<TransferEntry> transfers;
    double transfers_ticked_at = 0;
    std::vector<ChatLine> chat_lines;  // preview conversation
    std::vector<AllowedId> allowed_ids;
    Toasts toasts;
    MascotTaps mascot;  // taps and the ink burst

    // 5. Dialogs.
    std::optional<PendingConnect> outgoing;
    std::optional<IncomingRequest> incoming;
    std::optional<double> consent_started;  // when the logic first saw `incoming`
    std::optional<ConfirmDialog> confirm;
    std::optional<PreviewRequest> preview_request;

    // 6. Update state.
    std::optional<Receiver<UpdateCheckResult>> update_check_rx;
    std::optional<Receiver<UpdateMsg>> update_download_rx;
    std::optional<ReleaseInfo> update_offer;
    std::optional<ReleaseInfo> update_download;
    std::optional<std::string> update_link;
    bool update_check_manual = false;
    bool update_downloading = false;

    // 7. Handles and shared objects.
    std::shared_ptr<Store> store;
    WakeTimer timer;
    GuiContext ctx;
    std::shared_ptr<PopupShared> popup;
    std::uintptr_t hwnd = 0;     // the main window's system handle; 0 until known
    std::uintptr_t taskbar = 0;  // no taskbar list on this system: stays 0
    Texture bg_dark, bg_light;   // "grad_dark", "grad_light"
    std::pair<double, MonoInstant> time_base{0.0, MonoInstant{}};
    // The Settings page's open sound-file chooser; empty while none runs.
    std::unique_ptr<SoundChooser> sound_chooser;
    std::optional<double> last_sound;
    WinSaved window;
    AppServices services;

    // 8. Flags.
    bool preview = false;
    bool bench = false;
    std::optional<std::string> shot;
    bool shot_done = false;
    bool store_notice = false;
    bool quit_confirmed = false;  // the user confirmed quitting: close requests pass
    double last_save = 0.0, last_window_save = 0.0;
    bool window_persistence = false;
    std::uint32_t unread = 0;
    double page_changed_at = 0.0;
    double now = 0.0;  // this frame's GUI time, set first by the per-frame logic

    // 9. Shell bookkeeping, owned by the UI and only zeroed here.
    std::uintptr_t caption_window = 0;
    std::uint32_t caption_color = 0;
    std::optional<float> applied_zoom;
    std::uint8_t applied_dark = 2;  // 2 none yet
    bool spin_active = false;
    double spin_last_step = 0;
    float spin_angle = 0;
    // The theme's colours for the notification card, set when the style is applied;
    // none: the card's night colours.
    std::optional<PopupColors> popup_colors;
    double preview_clock = 0;
    std::uint64_t shot_frames = 0;
    float frame_ms = 0;
    std::optional<MonoInstant> last_frame_at;

    // What the saves last handed the store, so an idle program writes nothing.
    std::optional<std::vector<AppRecent>> saved_recents;
    // The stored settings record did not read: keep it until the user changes something.
    std::optional<Saved> unreadable_settings_baseline;
};

// ---- construction (app_new.cpp) ----

// The shared store as construction takes it: the GUI host hands it on from start-up
// without opening or reading it, so the drawing code needs nothing of the store itself.
using StoreHandle = std::shared_ptr<Store>;

// Builds the application object on the GUI thread. Never fails. `store` is the store to
// read the settings from (none: the defaults, and the store of the data directory).
std::unique_ptr<App> app_new(GuiPort& gui, StoreHandle store, LaunchOptions opts,
                             AppServices services = default_services());

// The settings copy of the App as a `Saved` record (legacy recents empty).
Saved settings_of(const App& app);
void apply_settings(App& app, const Saved& s);

// The GUI toolkit's memory as stored, or nothing (absent, not UTF-8, unreadable).
std::optional<GuiMemory> load_gui_memory(Store& store);

// ---- per-frame logic (logic.cpp) ----

void app_logic(App& app, GuiPort& gui);
void capture_window_geometry(App& app, GuiPort& gui);
// The saves of the exit hook: the periodic save's, then in every case a flush of at most
// kExitFlushTimeout, so the program ends soon whatever the writer still holds.
void app_on_exit(App& app, GuiPort& gui);
// The periodic save of the GUI host (every 30 s and at close): with window persistence
// (and outside preview mode) the settings and window record, queued without waiting.
void app_periodic_save(App& app, GuiPort& gui);
// Hands the settings (when they changed) and the recents (when they changed) to the store.
void save_app_settings(App& app);

// ---- network events (pump.cpp) ----

// Handles the waiting events in order for about `kPumpBudget` of the App's clock, then
// leaves the rest for the next frame and asks for it at once. A chat line to be stored
// waits while the store writer has more queued than the link's StorePace allows.
void pump_net_events(App& app, GuiPort& gui, double now);
inline constexpr std::chrono::milliseconds kPumpBudget{4};

// ---- commands and held input (input.cpp) ----

// Sends on the network thread's command channel; dropped without a link. Never blocks.
void send_net_cmd(App& app, NetCmd cmd);
// A new one-time password: `otp` replaced and the network thread told to accept only it.
void renew_one_time_password(App& app);
using host::take_release_events;
using host::update_pressed_inputs;
// Leaves remote-screen-only mode and releases what is held on the remote side.
void release_remote_input(App& app, GuiPort& gui);
// Releases what is held on the remote side once the remote view is no longer drawn
// with control (another page, no viewer session, the window minimised), so nothing
// stays down on the host until the view comes back. The per-frame logic calls it.
void release_hidden_view_input(App& app, GuiPort& gui);
// Stops the network thread (the quit path): takes the handle out of the link.
void net_stop(App& app);

// ---- chat (chat.cpp) ----

// Appends to the slot of `sid` (view slot first), keeping its newest 2,000 lines.
void push_chat_line(NetLink& link, std::uint32_t sid, ChatLine line);
// Queues the message for the sealed store: only for the view slot's session, only with
// chat_history on.
void store_chat_message(App& app, std::uint32_t sid, bool out, std::string_view text);
// Asks the store writer for the newest 200 stored messages of a peer, so the GUI never
// waits for the writer's queue. Without a writer the receiver is closed at once.
Receiver<std::vector<ChatRec>> request_chat_history(App& app, std::uint32_t peer_id);
// The view slot's history once it has come: its lines (status 1, oldest first) go before
// the lines of the session. Called every frame.
void take_chat_history(App& app);
// The same lines, waited for (at most the flush limit): for tests and tools, not frames.
std::vector<ChatLine> load_chat_history(App& app, std::uint32_t peer_id);
std::string computer_name();
std::string compact_text(std::string_view text, std::size_t limit);
// "hh:mm" of Unix time `t` at UTC+3.
std::string chat_clock(std::int64_t t);
// Unix seconds of the App's clock; 0 before 1970.
std::int64_t unix_now(const App& app);
// A received or sent line now.
ChatLine chat_line_now(const App& app, std::string text, bool out);

// ---- toasts, notices, consent (notices.cpp) ----

void push_toast(Toasts& toasts, std::string text, ToastKind kind, double time,
                std::optional<std::string> action = std::nullopt);
void push_toast_text(Toasts& toasts, std::string_view text, ToastKind kind, double time,
                     std::optional<std::string> action = std::nullopt);
// Removes dismissed toasts and those (but errors) of age 4.2 s or more.
void expire_toasts(Toasts& toasts, double now);
void show_connect_error(App& app, std::uint32_t peer_id, ConnectError code);
std::string_view connect_error_text(Lang lang, ConnectError code);
void answer_consent(App& app, bool accept, double now);
void confirm_end_session(App& app, std::size_t index);
void confirm_restart_service(App& app);

// ---- the mascot's taps (ink.cpp) ----

// The 70 drops of a burst started at `now` (the same millisecond gives the same burst).
InkBurst make_ink_burst(double now);
// One tap at `now`; the fifth within 2 s clears the taps and starts a burst (true).
bool count_mascot_tap(MascotTaps& m, double now);
// A tap on the mascot (rail or About box): with a burst, "Tulpo: Out of ink, ..." too.
void mascot_tap(App& app, double now);

// ---- recents and peer IDs (recents.cpp) ----

void order_recents(App& app);
std::optional<std::uint32_t> parse_peer_id(std::string_view text);
std::string format_peer_id(std::uint32_t id);
// Full Unicode lower case (root locale) of UTF-8 text.
std::string unicode_lower(std::string_view text);

// ---- update results (update_result.cpp) ----

void take_update_check_result(App& app, GuiPort& gui);
// On a verified download: the install, which ends the process after the exit path
// (network stopped, settings and window saved, store flushed); a toast when it cannot.
void take_update_download_result(App& app, GuiPort& gui);
// "Check for updates": a check whose result is reported by toast as well. Starts nothing
// while a check runs, and nothing in preview mode (no network there); true when started.
bool start_manual_update_check(App& app);
// The confirmed "Download & Install" of `release`: shows the download card and starts the
// download, replacing the result channel of an earlier one. In preview mode the download
// is only acted out (act_out_update_download).
void start_update_install(App& app, ReleaseInfo release);

// ---- preview data (preview.cpp) ----

void fill_preview(App& app, const LaunchOptions& opts);
void apply_demo_options(App& app, const LaunchOptions& opts);

// Preview has no network link, so its download is acted out, with no request: the card
// shows for kPreviewDownloadSeconds, then the verification fails, as a real download of
// the demonstration's offer (which carries no digest) ends. One message, then `repaint`,
// from a short-lived thread.
inline constexpr double kPreviewDownloadSeconds = 3.0;
Receiver<UpdateMsg> act_out_update_download(std::function<void()> repaint);

}  // namespace tavro::app
