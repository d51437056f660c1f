/*
 * Turns the application's records into text for the store's key/value layer, and sends the recent
 * list to the writer as one command. A record that does not convert to text is not written, so the
 * value stored earlier stays.
 */
#include "store/settings_save.h"

#include "store/commands.h"
#include "store/window_tracking.h"

namespace tavro {

void save_settings(const SettingsSnapshot& app, const KvStorage& kv) {
    if (app.preview) return;
    if (app.write_settings) {
        Saved s = app.settings;
        // The list travels in ReplaceRecents below; the settings text goes without it.
        s.recents.clear();
        if (auto text = saved_to_text(s)) kv_storage_set_string(kv, kStateKey, *text);
    }
    if (!app.send_recents) return;
    store_cmd::ReplaceRecents cmd;
    cmd.recents.reserve(app.recents.size());
    for (const AppRecent& r : app.recents) cmd.recents.push_back(RecentRec{r.name, r.id, r.seen});
    store_send(*kv.store, std::move(cmd));
}

std::optional<Saved> read_settings(const KvStorage& kv) {
    auto text = kv_storage_get_string(kv, kStateKey);
    if (!text) return std::nullopt;
    auto s = saved_from_text(*text);
    if (!s) return std::nullopt;
    return std::move(*s);
}

void save_gui_memory(const KvStorage& kv, const GuiMemory& memory) {
    if (auto text = gui_memory_to_text(memory)) kv_cache_set(*kv.store, kGuiMemoryKey, *text);
}

void save_window_state(const WinSaved& window, const GuiMemory& memory, const KvStorage& kv) {
    // Comes before the window test, so the GUI memory is saved even when the window record is not.
    save_gui_memory(kv, memory);
    if (!window_tracking() || !window.normal_geometry) return;
    if (auto text = win_saved_to_text(window)) kv_cache_set(*kv.store, kWindowKey, *text);
}

}  // namespace tavro
