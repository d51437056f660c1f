// The toolkit in a real window on a private X server: the desktop scale from Xft.dpi,
// the system clipboard, keyboard zoom and text input through SDL events, the
// screenshot run from start to close (under a time limit, so a capture that never
// arrives fails the test instead of hanging it), and the widget gallery.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/image.h"
#include "tests/ui/xvfb.h"
#include "tools/gallery/run.h"
#include "ui/art/icons.h"
#include "ui/art/theme.h"
#include "ui/host/host.h"
#include "ui/host/shot.h"
#include "ui/host/shot_frame.h"
#include "ui/widgets/form.h"
#include "x_resources.h"

using namespace tavro;
using namespace std::chrono_literals;

namespace {

// A directory of this test run's own, removed when the test ends.
struct PrivateDir {
    // The process id keeps test processes that run side by side apart, and the name keeps
    // directories within one process apart. A directory that can't be made throws here, before the
    // test writes into it.
    explicit PrivateDir(const std::string& name)
        : path((std::filesystem::path(::testing::TempDir()) /
                ("tavro_window_" + std::to_string(::getpid()) + "_" + name))
                   .string()) {
        std::filesystem::create_directories(path);
    }
    ~PrivateDir() {
        // Destructors are noexcept, so a throwing remove_all would end the whole test program; the
        // error_code overload lets a failed removal pass.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A copy's destructor would delete the directory while the other object still uses it.
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    std::string path;
};

// The tests' numbers rest on this size: 320 points give 480 pixels at scale 1.5, and a 320 x 240
// picture at scale 1.
ui::HostOptions small_window() {
    ui::HostOptions o;
    o.kind = RendererKind::Software;
    o.inner_size = std::make_pair(320.0f, 240.0f);
    o.min_size = {64, 64};
    return o;
}

// An app that runs `step` each frame until it returns false or time runs out.
class StepApp final : public ui::GuiApp {
  public:
    using Step = std::function<bool(ui::Frame&, int frame)>;
    // The flag is a reference to the caller's local, so it can still be read once run_gui has
    // returned.
    StepApp(Step s, bool& timed_out) : step_(std::move(s)), timed_out_(timed_out) {}
    void ui(ui::Frame& f) override {
        // Closing lets run_gui return normally, and the caller then fails on the flag.
        if (f.time() > 20.0) {  // the limit of every window test here
            timed_out_ = true;
            f.close();
            return;
        }
        // Steps see 0, 1, 2 and so on without gaps. done_ keeps the step from running again if
        // more frames are drawn after close().
        if (!done_ && !step_(f, frame_++)) {
            done_ = true;
            f.close();
        }
        // Steps wait for frame numbers, not for input, so each frame asks for the next one; an
        // idle window might otherwise stop short of the last step.
        f.request_repaint_after(10ms);
    }

  private:
    Step step_;
    bool& timed_out_;
    int frame_ = 0;
    bool done_ = false;
};

// A failed ASSERT leaves only this helper, not the calling test. Callers therefore start their
// results at values their own checks reject, so a step that was never reached shows up as a
// failure.
void run_steps(const ui::HostOptions& opts, StepApp::Step step) {
    bool timed_out = false;
    // The factory moves the step into the app, so it can serve only one call.
    auto st = ui::run_gui(
        opts, [&](ui::Frame&) { return std::make_unique<StepApp>(std::move(step), timed_out); });
    ASSERT_TRUE(st) << st.error();
    EXPECT_FALSE(timed_out);
}

// SDL copies the event into its queue, so the local may go. The window loop picks it up later,
// which is why steps read a key's effect some frames after pushing it.
void push_key(SDL_Keycode sym, SDL_Scancode scan, std::uint16_t mod, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = sym;
    ev.key.keysym.scancode = scan;
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
}

}  // namespace

TEST(Window, DesktopScaleComesFromXftDpi) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    // Set before the window opens, so the scale is there to be found at startup. Xft.dpi comes
    // second to show that other entries are skipped; 144 / 96 gives 1.5.
    ASSERT_TRUE(test::set_x_resources(x.display(), "Xcursor.size:\t24\nXft.dpi:\t144\n"));
    float ppp = 0, width = 0;
    int pixels = 0;
    run_steps(small_window(), [&](ui::Frame& f, int n) {
        ppp = f.pixels_per_point();
        width = f.viewport().inner_width;
        pixels = f.viewport().pixel_width;
        // Runs frames 0, 1 and 2; each overwrites the results, so the checks see those of frame 2.
        return n < 2;
    });
    EXPECT_FLOAT_EQ(ppp, 1.5f);
    EXPECT_EQ(pixels, 480);  // 320 points at 1.5
    EXPECT_FLOAT_EQ(width, 320.0f);
}

TEST(Window, ClipboardKeyboardZoomAndTextInput) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    std::string system_text, pasted;
    float zoom_after = 0, zoom_locked = 0;
    bool typing_on = false, typing_off = true;
    std::string field;
    const ui::Theme th = ui::make_theme(true, true, nullptr, nullptr);
    ui::Id field_id = 0;
    run_steps(small_window(), [&](ui::Frame& f, int n) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 100});
        ImGui::Begin("tavro_window_test", nullptr, ImGuiWindowFlags_NoDecoration);
        {
            ui::Ui root = ui::Ui::root(f.toolkit());
            // The id is known only after the field has been drawn once, so the request uses the
            // one from the frame before. Focus is held through frames 8 to 11 and dropped from 12
            // on.
            if (n >= 8 && n < 12) f.toolkit().focus.request(field_id);
            if (n >= 12) f.toolkit().focus.clear();
            field_id = ui::text_field(root, th, field, "", ui::kNoIcon, false, 200, true).id;
        }
        ImGui::End();
        switch (n) {
            case 0:
                // Copy goes to the X server's clipboard; paste turns CR LF into LF.
                ImGui::SetClipboardText("a\r\nb");
                break;
            case 1: {
                // Asking SDL directly shows the raw text with its CR LF, while ImGui's call below
                // goes through the toolkit's conversion. SDL allocates the string, so SDL_free
                // must release it.
                char* s = SDL_GetClipboardText();
                system_text = s ? s : "";
                SDL_free(s);
                pasted = ImGui::GetClipboardText();
                // Zoom keys are switched on before the key is queued. Frames 2 to 4 leave time for
                // it to act before frame 5 reads the zoom.
                f.set_keyboard_zoom(true);
                push_key(SDLK_EQUALS, SDL_SCANCODE_EQUALS, KMOD_LCTRL, true);
                push_key(SDLK_EQUALS, SDL_SCANCODE_EQUALS, KMOD_LCTRL, false);
                break;
            }
            case 5:
                // Read before Ctrl+0 is queued; the zoom must still be 1.1 at frame 8, which shows
                // that the second shortcut did nothing.
                zoom_after = f.zoom();
                f.set_keyboard_zoom(false);  // keys meant for a remote computer
                push_key(SDLK_0, SDL_SCANCODE_0, KMOD_LCTRL, true);
                push_key(SDLK_0, SDL_SCANCODE_0, KMOD_LCTRL, false);
                break;
            case 8:
                zoom_locked = f.zoom();
                break;
            case 11:
                typing_on = SDL_IsTextInputActive();
                break;
            case 14:
                // Two frames after focus was first cleared, text input must have stopped.
                typing_off = SDL_IsTextInputActive();
                return false;
            default:
                break;
        }
        return true;
    });
    EXPECT_EQ(system_text, "a\r\nb");
    EXPECT_EQ(pasted, "a\nb");
    EXPECT_FLOAT_EQ(zoom_after, 1.1f);
    EXPECT_FLOAT_EQ(zoom_locked, 1.1f);
    EXPECT_TRUE(typing_on);
    EXPECT_FALSE(typing_off);
}

// What the remote view asks of the window: the pointer hidden while a frame says so,
// and no key reaching ImGui after a frame that held the focus lock.
TEST(Window, HiddenPointerAndLockedKeys) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    int shown_while_hidden = -1, shown_after = -1;
    bool a_in_imgui = true, b_in_imgui = false;
    const int a = static_cast<int>(ui::Key::A), b = static_cast<int>(ui::Key::B);
    run_steps(small_window(), [&](ui::Frame& f, int n) {
        ui::Toolkit& tk = f.toolkit();
        // The request is made anew on each of frames 2 to 4. Frame 4 reads the state left by the
        // earlier ones, and frame 7 reads it after two frames that asked for nothing.
        if (n >= 2 && n < 5) tk.set_cursor(ui::Cursor::Hidden);
        // Key A is queued in frame 9 and read in frame 11, both inside the lock. Key B is queued
        // in frame 14, after the last locked frame, 11, and must arrive.
        if (n >= 8 && n < 12) tk.focus.lock_keys();
        switch (n) {
            case 4:
                // SDL_QUERY returns the current state without changing it.
                shown_while_hidden = SDL_ShowCursor(SDL_QUERY);
                break;
            case 7:
                shown_after = SDL_ShowCursor(SDL_QUERY);
                break;
            case 9:
                push_key(SDLK_a, SDL_SCANCODE_A, 0, true);
                break;
            case 11:
                a_in_imgui = ImGui::GetIO().KeysDown[a];
                push_key(SDLK_a, SDL_SCANCODE_A, 0, false);
                break;
            case 14:
                push_key(SDLK_b, SDL_SCANCODE_B, 0, true);
                break;
            case 16:
                b_in_imgui = ImGui::GetIO().KeysDown[b];
                push_key(SDLK_b, SDL_SCANCODE_B, 0, false);
                break;
            case 18:
                return false;
            default:
                break;
        }
        return true;
    });
    EXPECT_EQ(shown_while_hidden, SDL_DISABLE);
    EXPECT_EQ(shown_after, SDL_ENABLE);
    EXPECT_FALSE(a_in_imgui);
    EXPECT_TRUE(b_in_imgui);
}

TEST(Window, ScreenshotRunWritesThePictureAndCloses) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    const PrivateDir shot_dir("shot");
    const std::string& dir = shot_dir.path;
    // The upper-case extension must still select PNG, since read_png has to decode that file
    // below.
    for (const std::string name : {"run.PNG", "run.bmp"}) {
        const std::string path = dir + "/" + name;
        ui::ShotState s;
        s.shot = path;
        bool timed_out = false;
        // A local class can't use the function's variables, so the state and the flag come in as
        // references. The app closes only on timeout; an ordinary end has to come from
        // shot_mode_tick.
        class ShotApp final : public ui::GuiApp {
          public:
            ShotApp(ui::ShotState& s, bool& t) : s_(s), timed_out_(t) {}
            void ui(ui::Frame& f) override {
                if (f.time() > 20.0) {
                    timed_out_ = true;
                    f.close();
                    return;
                }
                // Fills the whole window with one known colour, so the first pixel of the capture
                // can be checked.
                ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {320, 240},
                                                              IM_COL32(255, 122, 89, 255));
                ui::FrameShotHost host(f);
                ui::ShotFacts facts;
                facts.page = Page::Chat;
                facts.renderer = f.renderer_name();
                ui::shot_mode_tick(s_, host, f.time(), facts);
            }

          private:
            ui::ShotState& s_;
            bool& timed_out_;
        };
        auto st = ui::run_gui(small_window(),
                              [&](ui::Frame&) { return std::make_unique<ShotApp>(s, timed_out); });
        ASSERT_TRUE(st) << st.error();
        EXPECT_FALSE(timed_out) << "no capture arrived for " << name;
        std::ifstream info(path + ".info");
        // Reads the file to its very end, so the ends_with check also rules out a trailing
        // newline. A missing file gives an empty line, which fails both checks; the frame count
        // between them is left open.
        std::string line((std::istreambuf_iterator<char>(info)), {});
        EXPECT_TRUE(
            line.starts_with("renderer=soft adapter=- ppp=1 "
                             "content=[[0.0 0.0] - [320.0 240.0]] frames="))
            << line;
        EXPECT_TRUE(line.ends_with(" page=Chat conn=false net=demo")) << line;
        if (name.ends_with(".PNG")) {
            auto img = read_png(path);
            ASSERT_TRUE(img);
            EXPECT_EQ(img->width, 320);
            EXPECT_EQ(img->pixels[0], 255);
            EXPECT_EQ(img->pixels[1], 122);
        } else {
            // A BMP has 14 + 40 = 54 header bytes, then 4 bytes a pixel here: 54 + 307200 =
            // 307254.
            EXPECT_EQ(std::filesystem::file_size(path), 54u + 320 * 240 * 4);
        }
    }
}

TEST(Window, GalleryOfEveryWidgetStateInBothThemesAndLanguages) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    gallery::Options opts;
    const PrivateDir out("gallery");
    opts.out_dir = out.path;
    auto written = gallery::run(opts);
    ASSERT_TRUE(written) << written.error();
    ASSERT_EQ(written->size(), 8u);
    for (const std::string& p : *written) {
        auto img = read_png(p);
        ASSERT_TRUE(img) << p;
        // Not blank: many distinct colours.
        std::set<std::uint32_t> colours;
        // Samples every seventh pixel, 28 bytes apart, and ignores alpha. Stopping at 500 colours
        // saves time and can't change the result, as 200 are enough.
        for (std::size_t i = 0; i < img->pixels.size() && colours.size() < 500; i += 4 * 7)
            colours.insert(img->pixels[i] | img->pixels[i + 1] << 8 | img->pixels[i + 2] << 16);
        EXPECT_GE(colours.size(), 200u) << p;
    }
}
