#pragma once
// The records the store keeps as struct-literal text: the settings record under "state",
// the window record under "window" and the GUI toolkit's memory under its own key.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "store/location.h"
#include "store/struct_text.h"

namespace tavro {

inline constexpr std::string_view kStateKey = "state";
inline constexpr std::string_view kWindowKey = "window";
// The GUI toolkit's memory (Dear ImGui's ini text) is kept under this key.
inline constexpr std::string_view kGuiMemoryKey = "imgui";

enum class Lang : std::uint8_t { Tr = 0, En = 1 };

// A recent connection as texts of older versions carried it inside the settings record.
struct SavedRecent {
    std::string name;
    std::uint32_t id = 0;
    std::uint64_t seen = 0;  // Unix seconds
    bool operator==(const SavedRecent&) const = default;
};

// The user's settings. Member defaults are the default record; no range is applied here.
struct Saved {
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
    std::uint64_t quality = 0;    // 0 Auto, 1 High, 2 Balanced, 3 Low bandwidth
    std::uint64_t log_level = 2;  // 0 Error, 1 Warning, 2 Info, 3 Detail
    std::string update_skip_version;
    std::uint64_t update_remind_after = 0;  // Unix seconds
    bool msg_notify = true;
    bool msg_sound = true;
    std::uint64_t sound_choice = 0;
    std::string sound_file;
    bool bar_pin = false;
    bool chat_history = true;
    bool allow_open = true;
    bool want_control = true;
    std::vector<SavedRecent> recents;  // read from old texts only, never written

    bool operator==(const Saved&) const = default;
};

inline constexpr std::size_t kSavedFieldCount = 28;

// Fields 0..26 of Saved in their written order (`recents`, 27, follows them): the one list
// that writes and reads the stored text and copies the record in and out of the
// application, so no copy can leave a field behind. X(field) for each. (Laid out by hand:
// the formatter settles on no one layout for it.)
// clang-format off
#define TAVRO_SAVED_FIELDS(X)                                                               \
    X(dark) X(scale) X(reduce) X(nav_open) X(show_fps) X(lang) X(permanent_access)          \
    X(ask_every_time) X(only_known) X(two_factor) X(direct_first) X(autostart) X(tray_min)  \
    X(show_tips) X(relay_host) X(quality) X(log_level) X(update_skip_version)               \
    X(update_remind_after) X(msg_notify) X(msg_sound) X(sound_choice) X(sound_file)         \
    X(bar_pin) X(chat_history) X(allow_open) X(want_control)
// clang-format on

// Index 0..27 of a field name of `Saved` (exact, case-sensitive), else 28.
std::size_t saved_field_index(std::string_view name);
// "name" 0, "id" 1, "seen" 2, anything else 3.
std::size_t recent_field_index(std::string_view name);

// Fields 0..26, compact, no type name. Fails only on a text that is not valid UTF-8.
Result<std::string> saved_to_text(const Saved& s);
// Missing fields take their defaults, unknown ones are skipped; any error refuses the text.
Result<Saved> saved_from_text(std::string_view text);

// One recent item "(name:..,id:..,seen:..)" with an optional type name out of `type_names`;
// all three fields exactly once, others skipped.
Result<SavedRecent> read_recent_item(st::TextReader& r,
                                     std::initializer_list<std::string_view> type_names);
// A bracketed list of such items, each named SavedRecent, RecentRec or not at all (older
// versions wrote either name).
Result<std::vector<SavedRecent>> read_recent_list(st::TextReader& r);

struct Point2 {
    float x = 0;
    float y = 0;
    bool operator==(const Point2&) const = default;
};

struct WinGeo {
    std::optional<Point2> outer_position_pixels;  // window frame's top-left, physical pixels
    float scale_factor = 1.0f;                    // monitor pixels per point at the capture
    Point2 inner_size_points;                     // content area, points
    bool operator==(const WinGeo&) const = default;
};

struct WinSaved {
    std::optional<WinGeo> normal_geometry;
    bool fullscreen = false;
    bool maximized = false;
    bool operator==(const WinSaved&) const = default;
};

// The geometry is written as a plain record ("None" when there is none); the reader also
// takes Some(..), None or a missing field.
Result<std::string> win_saved_to_text(const WinSaved& w);
Result<WinSaved> win_saved_from_text(std::string_view text);

// The GUI toolkit's memory: its ini text, wrapped as "(ini:"...")".
struct GuiMemory {
    std::string ini;
    bool operator==(const GuiMemory&) const = default;
};

Result<std::string> gui_memory_to_text(const GuiMemory& m);
Result<GuiMemory> gui_memory_from_text(std::string_view text);

}  // namespace tavro
