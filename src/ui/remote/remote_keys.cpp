// Toolkit keys to set-1 scan codes. Shifted punctuation shares the code of the key that
// makes it on a US layout; the Shift state reaches the host through the Shift keys.
#include "ui/remote/remote_keys.h"

namespace tavro::ui {

namespace {

// For keys whose set-1 code is a single byte, sent without the E0 prefix.
constexpr ScanLookup plain(std::uint8_t scan) {
    return {scan, ScanKind::Plain};
}
// For keys that set 1 marks with an E0 prefix. The byte alone is ambiguous: 0x50 is keypad 2 when
// plain and the down arrow when extended, so the kind must travel with it.
constexpr ScanLookup extended(std::uint8_t scan) {
    return {scan, ScanKind::Extended};
}

// Letters A..Z in set 1 follow the keyboard's rows, not the alphabet.
constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

// Tries the letter, digit and function-key runs by arithmetic, then the switch for keys whose
// codes follow no run. The range tests need the enumerators of each run to be consecutive and in
// order.
ScanLookup key_to_scan_code(Key key) {
    const int k = static_cast<int>(key);
    // Key::E is 4 past Key::A, so it reads kLetters[4], which is 0x12.
    if (key >= Key::A && key <= Key::Z) return plain(kLetters[k - static_cast<int>(Key::A)]);
    // Zero sits after 9 on the number row, so its code follows that of 9 (0x0A) and it can't join
    // the run below.
    if (key == Key::Num0) return plain(0x0B);
    if (key >= Key::Num1 && key <= Key::Num9)
        return plain(static_cast<std::uint8_t>(0x02 + (k - static_cast<int>(Key::Num1))));
    // The run stops at F10 (0x3B + 9 = 0x44). One step further would give F11 the code 0x45, which
    // belongs to NumLock, so F11 and F12 have their own cases.
    if (key >= Key::F1 && key <= Key::F10)
        return plain(static_cast<std::uint8_t>(0x3B + (k - static_cast<int>(Key::F1))));
    switch (key) {
        case Key::ArrowDown:
            return extended(0x50);
        case Key::ArrowLeft:
            return extended(0x4B);
        case Key::ArrowRight:
            return extended(0x4D);
        case Key::ArrowUp:
            return extended(0x48);
        case Key::Escape:
            return plain(0x01);
        case Key::Tab:
            return plain(0x0F);
        case Key::Backspace:
            return plain(0x0E);
        case Key::Enter:
            return plain(0x1C);
        case Key::Space:
            return plain(0x39);
        case Key::Insert:
            return extended(0x52);
        case Key::Delete:
            return extended(0x53);
        case Key::Home:
            return extended(0x47);
        case Key::End:
            return extended(0x4F);
        case Key::PageUp:
            return extended(0x49);
        case Key::PageDown:
            return extended(0x51);
        case Key::Colon:
        case Key::Semicolon:
            return plain(0x27);
        case Key::Comma:
            return plain(0x33);
        case Key::Period:
            return plain(0x34);
        case Key::Backslash:
        case Key::Pipe:
            return plain(0x2B);
        case Key::Slash:
        case Key::Questionmark:
            return plain(0x35);
        // The same code as Num1, the key that carries this character.
        case Key::Exclamationmark:
            return plain(0x02);
        case Key::OpenBracket:
        case Key::OpenCurlyBracket:
            return plain(0x1A);
        case Key::CloseBracket:
        case Key::CloseCurlyBracket:
            return plain(0x1B);
        case Key::Backtick:
            return plain(0x29);
        case Key::Minus:
            return plain(0x0C);
        case Key::Equals:
            return plain(0x0D);
        case Key::Quote:
            return plain(0x28);
        case Key::Plus:
            return plain(0x4E);  // keypad plus: the main-block plus is Shift with Equals
        case Key::F11:
            return plain(0x57);
        case Key::F12:
            return plain(0x58);
        case Key::LeftShift:
            return plain(0x2A);
        case Key::RightShift:
            return plain(0x36);
        case Key::LeftCtrl:
            return plain(0x1D);
        // Shares 0x1D with the left key; only the extended kind tells the two apart.
        case Key::RightCtrl:
            return extended(0x1D);
        case Key::LeftAlt:
            return plain(0x38);
        case Key::RightAlt:
            return extended(0x38);  // AltGr: its own key, so third-level characters match
        case Key::LeftSuper:
            return extended(0x5B);
        case Key::RightSuper:
            return extended(0x5C);
        case Key::IntlBackslash:
            return plain(0x56);
        case Key::CapsLock:
            return plain(0x3A);
        case Key::NumLock:
            return plain(0x45);
        case Key::ScrollLock:
            return plain(0x46);
        case Key::PrintScreen:
            return extended(0x37);
        case Key::Menu:
            return extended(0x5D);
        // Key::None and unmapped keys end here; key_event_item relies on the kind of this empty
        // result being None.
        default:
            return {};
    }
}

// Presses and releases take the same path, so a release carries the same code as its press when
// both events name the same keys. Returns nothing when neither name has a code, and
// collect_remote_input then sends no item.
std::optional<proto::input::Key> key_event_item(const KeyEvent& e) {
    // The physical key comes first because a scan code names a position, not a character: where
    // the local layout puts A on the US Q key, this sends 0x10 and leaves the character to the
    // host's layout.
    ScanLookup s = key_to_scan_code(e.physical != Key::None ? e.physical : e.key);
    // A physical key without a code still gets a chance through its logical name.
    if (s.kind == ScanKind::None) s = key_to_scan_code(e.key);
    if (s.kind == ScanKind::None) return std::nullopt;
    proto::input::Key k;
    k.extended = s.kind == ScanKind::Extended ? 1 : 0;
    k.pressed = e.pressed ? 1 : 0;
    k.scan = s.scan;
    return k;
}

}  // namespace tavro::ui
