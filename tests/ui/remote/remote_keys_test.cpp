// The keys the remote view sends, end to end on the viewer side: an SDL key event as the
// window reports it, the toolkit's key event, the set-1 item, and the evdev key the host's
// injector makes of that item with the shared table. Rows name the physical key and the
// keysym a layout gives it, so US, Turkish-Q and German layouts are checked alike.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdio>
#include <string>

#include "platform/keymap.h"
#include "ui/host/input_sdl.h"
#include "ui/remote/remote_keys.h"

using namespace tavro;
using namespace tavro::ui;

namespace {

// One key press and the evdev key it must become. The scancode is the key's place on the keyboard,
// the keysym what the layout prints there.
struct Row {
    // Shown when the row fails.
    const char* what;
    SDL_Scancode scancode;
    // For printable characters SDL's keycode is the Unicode value, so letters without an SDLK name
    // are given as numbers, such as 0x15F.
    SDL_Keycode sym;
    int evdev;  // -1: the key is not sent
};

// The evdev key that reaches the host for one key-down, or -1 when nothing is sent.
int evdev_on_host(SDL_Scancode sc, SDL_Keycode sym, std::string* item) {
    // Follows the press through translate_sdl_event, key_event_item and evdev_from_scan. Besides
    // -1 it has two failure values of its own, -2 and -3, so a broken stage can't pass for a key
    // that is rightly not sent.
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.sym = sym;
    const std::vector<InputEvent> out = translate_sdl_event(ev, 1.0f, {});
    // -2: the SDL event did not become exactly one key event.
    if (out.size() != 1 || !std::holds_alternative<KeyEvent>(out[0])) return -2;
    const auto k = key_event_item(std::get<KeyEvent>(out[0]));
    // Returns before item is written, so it stays empty for a key that is not sent.
    if (!k) return -1;
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%02X%s", k->scan, k->extended ? " ext" : "");
    *item = buf;
    EXPECT_EQ(k->pressed, 1);
    // The extended flag has to go along, because the scan number alone can mean two keys: 0x1D is
    // left Ctrl, and right Ctrl when extended.
    const auto evdev = platform::evdev_from_scan({k->scan, k->extended != 0});
    // -3: an item was sent, but the host's table has no key for it.
    return evdev ? *evdev : -3;
}

}  // namespace

TEST(RemoteKeys, PhysicalKeysReachTheHostAsTheSameKeyOnAnyLayout) {
    // Where place and keysym disagree, the place wins: German z on the US y key expects KEY_Y. The
    // keysym decides only in the last rows, where the place is unknown or is the Ro key; there a
    // plus becomes the keypad's, as Key::Plus has code 0x4E. Keypad digits, Enter, slash, minus
    // and period arrive as their main-block keys, while keypad multiply is not sent at all.
    const Row rows[] = {
        {"US a", SDL_SCANCODE_A, SDLK_a, KEY_A},
        {"German z on the US y key", SDL_SCANCODE_Y, SDLK_z, KEY_Y},
        {"German sharp s on the minus key", SDL_SCANCODE_MINUS, 0xDF, KEY_MINUS},
        {"Turkish s-cedilla on the semicolon key", SDL_SCANCODE_SEMICOLON, 0x15F, KEY_SEMICOLON},
        {"Turkish dotted i on the quote key", SDL_SCANCODE_APOSTROPHE, 'i', KEY_APOSTROPHE},
        {"Turkish g-breve on the open bracket key", SDL_SCANCODE_LEFTBRACKET, 0x11F, KEY_LEFTBRACE},
        {"Turkish o-umlaut on the comma key", SDL_SCANCODE_COMMA, 0xF6, KEY_COMMA},
        {"Turkish asterisk on the minus key", SDL_SCANCODE_MINUS, SDLK_ASTERISK, KEY_MINUS},
        {"Turkish quote on the grave key", SDL_SCANCODE_GRAVE, '"', KEY_GRAVE},
        {"AltGr as mode switch", SDL_SCANCODE_RALT, SDLK_MODE, KEY_RIGHTALT},
        {"AltGr as right Alt", SDL_SCANCODE_RALT, SDLK_RALT, KEY_RIGHTALT},
        {"left Alt", SDL_SCANCODE_LALT, SDLK_LALT, KEY_LEFTALT},
        {"right Ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KEY_RIGHTCTRL},
        {"left Ctrl", SDL_SCANCODE_LCTRL, SDLK_LCTRL, KEY_LEFTCTRL},
        {"right Shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KEY_RIGHTSHIFT},
        {"left Super", SDL_SCANCODE_LGUI, SDLK_LGUI, KEY_LEFTMETA},
        {"right Super", SDL_SCANCODE_RGUI, SDLK_RGUI, KEY_RIGHTMETA},
        {"context menu", SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, KEY_COMPOSE},
        {"102nd key", SDL_SCANCODE_NONUSBACKSLASH, '<', KEY_102ND},
        {"ISO hash key", SDL_SCANCODE_NONUSHASH, '#', KEY_BACKSLASH},
        {"keypad 1 as the digit", SDL_SCANCODE_KP_1, SDLK_KP_1, KEY_1},
        {"keypad 0 as the digit", SDL_SCANCODE_KP_0, SDLK_KP_0, KEY_0},
        {"keypad Enter as Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KEY_ENTER},
        {"keypad slash as slash", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, KEY_SLASH},
        {"keypad minus as minus", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KEY_MINUS},
        {"keypad period as period", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KEY_DOT},
        {"keypad plus on its own", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KEY_KPPLUS},
        {"keypad multiply", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, -1},
        {"up", SDL_SCANCODE_UP, SDLK_UP, KEY_UP},
        {"left", SDL_SCANCODE_LEFT, SDLK_LEFT, KEY_LEFT},
        {"page down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KEY_PAGEDOWN},
        {"delete", SDL_SCANCODE_DELETE, SDLK_DELETE, KEY_DELETE},
        {"insert", SDL_SCANCODE_INSERT, SDLK_INSERT, KEY_INSERT},
        {"home", SDL_SCANCODE_HOME, SDLK_HOME, KEY_HOME},
        {"escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KEY_ESC},
        {"tab", SDL_SCANCODE_TAB, SDLK_TAB, KEY_TAB},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, KEY_F1},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, KEY_F10},
        {"F11", SDL_SCANCODE_F11, SDLK_F11, KEY_F11},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, KEY_F12},
        {"print screen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KEY_SYSRQ},
        {"caps lock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KEY_CAPSLOCK},
        {"num lock", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KEY_NUMLOCK},
        {"scroll lock", SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, KEY_SCROLLLOCK},
        {"F13", SDL_SCANCODE_F13, SDLK_F13, -1},
        {"pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, -1},
        {"next track", SDL_SCANCODE_AUDIONEXT, SDLK_AUDIONEXT, -1},
        {"volume up", SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP, -1},
        {"unknown place, logical plus", SDL_SCANCODE_UNKNOWN, SDLK_PLUS, KEY_KPPLUS},
        {"unknown place, logical a", SDL_SCANCODE_UNKNOWN, SDLK_a, KEY_A},
        {"Ro key, logical backslash", SDL_SCANCODE_INTERNATIONAL1, SDLK_BACKSLASH, KEY_BACKSLASH},
        {"Ro key, logical unknown", SDL_SCANCODE_INTERNATIONAL1, 0x30ED, -1},
    };
    for (const Row& r : rows) {
        // Fresh for each row, so a failure message can't show the item of an earlier key.
        std::string item;
        // The call fills item before the message is built, so a failure also names the code that
        // was sent.
        EXPECT_EQ(evdev_on_host(r.scancode, r.sym, &item), r.evdev) << r.what << " sent " << item;
    }
}

TEST(RemoteKeys, TheTableAndItsExtendedFlags) {
    // Pins the lookup for single logical keys. Characters that share a key share its code: Colon
    // and Semicolon are both 0x27, and Exclamationmark is 0x02 like Num1. An empty want means the
    // key has no code.
    struct Entry {
        Key key;
        ScanLookup want;
    };
    // Two short builders keep the kind visible in each row, since the same number may appear with
    // both: 0x38 is left Alt when plain and right Alt when extended.
    auto p = [](std::uint8_t s) { return ScanLookup{s, ScanKind::Plain}; };
    auto e = [](std::uint8_t s) { return ScanLookup{s, ScanKind::Extended}; };
    const Entry table[] = {
        {Key::ArrowDown, e(0x50)},
        {Key::ArrowRight, e(0x4D)},
        {Key::Escape, p(0x01)},
        {Key::Backspace, p(0x0E)},
        {Key::Enter, p(0x1C)},
        {Key::Space, p(0x39)},
        {Key::End, e(0x4F)},
        {Key::PageUp, e(0x49)},
        {Key::Colon, p(0x27)},
        {Key::Semicolon, p(0x27)},
        {Key::Comma, p(0x33)},
        {Key::Period, p(0x34)},
        {Key::Pipe, p(0x2B)},
        {Key::Questionmark, p(0x35)},
        {Key::Exclamationmark, p(0x02)},
        {Key::OpenCurlyBracket, p(0x1A)},
        {Key::CloseCurlyBracket, p(0x1B)},
        {Key::Backtick, p(0x29)},
        {Key::Equals, p(0x0D)},
        {Key::Quote, p(0x28)},
        {Key::Plus, p(0x4E)},
        {Key::Num0, p(0x0B)},
        {Key::Num1, p(0x02)},
        {Key::Num9, p(0x0A)},
        {Key::A, p(0x1E)},
        {Key::M, p(0x32)},
        {Key::Z, p(0x2C)},
        {Key::F1, p(0x3B)},
        {Key::F10, p(0x44)},
        {Key::F11, p(0x57)},
        {Key::F12, p(0x58)},
        {Key::LeftShift, p(0x2A)},
        {Key::RightShift, p(0x36)},
        {Key::LeftCtrl, p(0x1D)},
        {Key::RightCtrl, e(0x1D)},
        {Key::LeftAlt, p(0x38)},
        {Key::RightAlt, e(0x38)},
        {Key::LeftSuper, e(0x5B)},
        {Key::RightSuper, e(0x5C)},
        {Key::IntlBackslash, p(0x56)},
        {Key::CapsLock, p(0x3A)},
        {Key::NumLock, p(0x45)},
        {Key::ScrollLock, p(0x46)},
        {Key::PrintScreen, e(0x37)},
        {Key::Menu, e(0x5D)},
        {Key::F13, {}},
        {Key::F24, {}},
        {Key::Pause, {}},
        {Key::Copy, {}},
        {Key::Cut, {}},
        {Key::Paste, {}},
        {Key::Other, {}},
        {Key::None, {}},
    };
    for (const Entry& t : table) {
        const ScanLookup got = key_to_scan_code(t.key);
        // The kind is compared for every row, so a key that wrongly gains or loses its code is
        // caught here.
        EXPECT_EQ(got.kind, t.want.kind) << "key " << static_cast<int>(t.key);
        // Without a code the scan number means nothing, so it is compared only for keys that have
        // one.
        if (t.want.kind != ScanKind::None) {
            EXPECT_EQ(got.scan, t.want.scan) << "key " << static_cast<int>(t.key);
        }
    }
    // Letters follow the keyboard's rows: each lands on its own evdev letter.
    const int letters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                             KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                             KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    for (int i = 0; i < 26; ++i) {
        // Relies on Key listing A to Z in a row, so that i = 25 gives Key::Z. The codes themselves
        // are not alphabetical (A is 0x1E, M 0x32, Z 0x2C), hence the written-out list to compare
        // with.
        const ScanLookup s = key_to_scan_code(static_cast<Key>(static_cast<int>(Key::A) + i));
        // Letters are looked up as plain codes. An empty result never equals a number, so a letter
        // missing from the host's table fails too.
        EXPECT_EQ(platform::evdev_from_scan({s.scan, false}), letters[i]) << char('A' + i);
    }
    // Every code the viewer can send is one the host's injector knows.
    for (int k = 0; k < static_cast<int>(Key::Count); ++k) {
        // Walks every value below Key::Count, so a key added to the enum before Count is covered
        // without a new row here.
        const ScanLookup s = key_to_scan_code(static_cast<Key>(k));
        // Keys without a code are never sent, so the host need not know them.
        if (s.kind == ScanKind::None) continue;
        // Asks only that some evdev key exists; which one it is gets checked by the rows and
        // letters above.
        EXPECT_TRUE(platform::evdev_from_scan({s.scan, s.kind == ScanKind::Extended}))
            << "key " << k;
    }
}
