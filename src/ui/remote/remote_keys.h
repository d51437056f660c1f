#pragma once
// The keys the remote view sends: each toolkit key as a PC set-1 scan code with its
// extended (E0) flag, the code the host's injector turns into an evdev key through the
// shared table in platform/keymap.h. The toolkit reports physical keys by their place on
// a US keyboard (from SDL scancodes), so the host types what its own layout makes of the
// key that was pressed here; keypad keys arrive as the main keys they stand for.
#include <cstdint>
#include <optional>

#include "proto/src/remote_input.h"
#include "ui/toolkit/input.h"

namespace tavro::ui {

enum class ScanKind : std::uint8_t { Plain = 0, Extended = 1, None = 2 };

struct ScanLookup {
    std::uint8_t scan = 0;  // meaningless for ScanKind::None
    ScanKind kind = ScanKind::None;
    bool operator==(const ScanLookup&) const = default;
};

// Pure table lookup; keys without an entry (F13 and above, Pause, the toolkit's Copy,
// Cut and Paste keys, Other) give ScanKind::None.
ScanLookup key_to_scan_code(Key key);

// The key item of one key event: the physical key's entry, else the logical key's;
// nothing when neither has one (such keys are dropped, never guessed).
std::optional<proto::input::Key> key_event_item(const KeyEvent& e);

}  // namespace tavro::ui
