#pragma once
// SDL2 as the toolkit's window input: events translated into toolkit events, the
// system clipboard for every renderer, SDL text input (input methods, dead keys) while
// a text field has the keyboard, and the pointer shape.
#include <SDL2/SDL.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit/input.h"
#include "ui/toolkit/toolkit.h"

struct ImGuiIO;

namespace tavro::ui {

Key key_from_sdl_keycode(SDL_Keycode k);
Key key_from_sdl_scancode(SDL_Scancode s);
Modifiers mods_from_sdl(std::uint16_t mod);

// The toolkit events of one SDL event (none for those the GUI ignores). Window units
// become points through `units_per_point`; a Ctrl+C, X or V key-down becomes Copy,
// Cut or Paste, the latter carrying `clipboard()`.
std::vector<InputEvent> translate_sdl_event(const SDL_Event& ev, float units_per_point,
                                            const std::function<std::string()>& clipboard);

// The system clipboard through SDL; read text has its CR LF turned into LF.
std::string read_clipboard();
void write_clipboard(const std::string& text);
// Makes ImGui copy and paste through the system clipboard.
void install_sdl_clipboard(ImGuiIO& io);

// Starts SDL text input, placed at the field, while a field has the keyboard, and
// stops it otherwise.
class SdlTextInput {
  public:
    void update(const std::optional<Rect>& field, float units_per_point);
    bool active() const { return active_; }

  private:
    bool active_ = false;
    std::optional<SDL_Rect> rect_;
};

// Applies the pointer shape a frame asked for (ImGui's own when the widgets asked for
// none), or hides the pointer.
class SdlCursors {
  public:
    ~SdlCursors();
    void apply(Cursor ours, int imgui_cursor);

  private:
    SDL_Cursor* get(SDL_SystemCursor id);
    SDL_Cursor* cursors_[SDL_NUM_SYSTEM_CURSORS] = {};
    SDL_Cursor* current_ = nullptr;
    bool hidden_ = false;
};

}  // namespace tavro::ui
