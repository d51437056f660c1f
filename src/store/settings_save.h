#pragma once
// Saving and reading the settings record, the window record and the GUI toolkit's memory
// through the store's key/value storage.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/kv.h"
#include "store/records.h"
#include "store/store.h"

namespace tavro {

// A recent connection as the application lists it.
struct AppRecent {
    std::string name;
    std::uint32_t id = 0;
    std::uint64_t seen = 0;  // Unix seconds
    bool online = false;     // from presence; not stored
};

// What the settings save reads of the application, copied out of it.
struct SettingsSnapshot {
    bool preview = false;            // nothing is saved in preview mode
    Saved settings;                  // the settings copy; its `recents` is ignored
    std::vector<AppRecent> recents;  // in the application's stored order
    // Either part can be left out when it has not changed since the last save.
    bool write_settings = true;
    bool send_recents = true;
};

// Unless in preview mode: the settings text under "state" (queued only when it changed),
// then the whole recent list to the store's writer (each part only when asked for).
void save_settings(const SettingsSnapshot& app, const KvStorage& kv);

// The record under "state"; nothing when absent, not UTF-8 or not readable.
std::optional<Saved> read_settings(const KvStorage& kv);

// The GUI memory, then (only while window tracking is on and a normal geometry was
// captured) the application's window record under "window". `memory` is the copy the
// caller took under the GUI context's lock.
void save_window_state(const WinSaved& window, const GuiMemory& memory, const KvStorage& kv);

// The GUI toolkit's memory under its key, through the cached write.
void save_gui_memory(const KvStorage& kv, const GuiMemory& memory);

}  // namespace tavro
