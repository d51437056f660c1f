// tavro-session-run: the whole program at work, as a person would use it. A loopback
// tavro-relay over TLS (a CA made on the spot), two private Xvfb servers, a tavro host and a
// tavro viewer, one on each, and a small X program on the host's screen that reports the
// input it gets. Every action is a click or a key press through xdotool, or the clipboard
// through xclip; the state lines of TAVRO_TEST_STDIO and pictures of the screens are only
// read, to wait for each step's effect and check it. Pictures of both screens at every
// step go to OUT_DIR as NN-step-host.png and NN-step-viewer.png.
// Usage: tavro-session-run OUT_DIR     exit 0 when every step passed, 1 naming the step.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.h"
#include "platform/image.h"
#include "tools/relay/harness.h"
#include "tools/session_run/held_input.h"
#include "tools/session_run/pictures.h"

namespace tavro::session_run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A volatile sig_atomic_t is the type a signal handler may portably write. The handler does
// nothing but set it; ordinary code reads it through stop_if_asked.
volatile sig_atomic_t g_stop = 0;
extern "C" void on_signal(int) {
    g_stop = 1;
}

// Not derived from std::exception, so main needs a handler of its own for it, and the retry loops
// that catch it let library exceptions through.
struct StepFailed {
    std::string why;
};

[[noreturn]] void fail(std::string why) {
    throw StepFailed{std::move(why)};
}

// The message is built before the call even when ok is true. An argument that reads an error must
// therefore guard itself, as the tls and relay checks in run do with their conditional.
void check(bool ok, const std::string& why) {
    if (!ok) fail(why);
}

// Turns the signal flag into an exception, so an interrupted run unwinds and ~Session stops the
// child programs. The flag is not cleared: every later call throws again.
void stop_if_asked() {
    if (g_stop) fail("interrupted by a signal");
}

// Sleeps in slices of 20 ms instead of once for the whole time, so that a signal ends even a long
// pause almost at once.
void pause_for(std::chrono::milliseconds d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) {
        stop_if_asked();
        std::this_thread::sleep_for(20ms);
    }
}

// Where things are in a 1280 x 800 point window at 1 pixel per point, from its top-left
// corner, in the default (Turkish, night) look of a fresh home.
struct Spot {
    int x, y;
};
constexpr Spot kIdBox{200, 175};               // this-computer card: the ID, click to copy
constexpr Spot kIdField{1000, 150};            // connect form: the partner's ID
constexpr Spot kPasswordField{1000, 236};      // connect form: the password
constexpr Spot kReachOut{837, 351};            // connect form: "Reach out"
constexpr Spot kLetControl{430, 469};          // consent dialog: the choice to let them control
constexpr Spot kAllow{821, 583};               // consent dialog: "Allow"
constexpr Box kHostCode{520, 309, 240, 56};    // consent dialog: the check code
constexpr Box kViewerCode{105, 518, 300, 42};  // outgoing card: the check code
constexpr Box kToolbar{90, 72, 1160, 40};      // the viewer session's toolbar
constexpr Spot kRailHome{34, 106};
constexpr Spot kRailSessions{34, 156};
constexpr Spot kRailChat{34, 256};
constexpr Spot kChatInput{600, 769};
// The top edge of each text field, lit while the field has the keyboard focus.
constexpr int kIdFieldTop = 131, kPasswordFieldTop = 217, kChatInputTop = 750;

// The host's screen: wider than its centred window, so the probe window stands beside it.
constexpr int kHostW = 1920, kHostH = 1080;
// A 1280 wide window centred on 1920 spans 320 to 1600. The probe starts at 1610 and ends at 1910,
// so it neither lies under the tavro window nor leaves the screen.
constexpr Box kProbe{1610, 150, 300, 780};

class Session {
  public:
    explicit Session(fs::path out) : out_(std::move(out)) {}
    ~Session();
    void run();

  private:
    // One running tavro and the last state line it wrote.
    struct Copy {
        // The display is empty until the X servers run, and shots takes that as "no screen to
        // picture yet".
        std::string name, display;
        std::unique_ptr<ChildProcess> proc;
        // Refreshed only by wait_state, so it can lag behind what the program has already written.
        std::string state;
        // Filled by find_window together with wx and wy, the window's top-left corner on its
        // screen. Clicks and typing need all three.
        std::string window;  // X window id
        int wx = 0, wy = 0;
    };

    // The signal check comes before the name changes, so an interruption noticed here is reported
    // under the step just finished. The name also becomes part of a file name in failure_pictures
    // and has to suit one. The flush shows progress at once when the output is a pipe.
    void step(const std::string& name) {
        stop_if_asked();
        step_ = name;
        std::printf("== %s\n", name.c_str());
        std::fflush(stdout);
    }
    fs::path log(const std::string& name) const { return tmp_ / (name + ".log"); }
    // Forces SDL to X11 and blanks the Wayland display, so a program started with this environment
    // opens on the given private server and not in the desktop session of whoever runs the tool.
    ChildProcess::Env x_env(const std::string& display) const {
        return {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}, {"WAYLAND_DISPLAY", ""}};
    }
    // Runs a command to its end; its standard output, or a failure naming it.
    std::string run_cmd(std::vector<std::string> argv, ChildProcess::Env env,
                        std::chrono::milliseconds limit = 10s);
    std::string xdo(const std::string& display, std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run_cmd(std::move(args), x_env(display));
    }
    std::string start_xvfb(int w, int h);
    void start_copy(Copy& c, const std::string& display);
    void find_window(Copy& c);
    void click(Copy& c, Spot s, int button = 1);
    // Clicks a text field and waits until it shows the focus, as a person waits for the
    // caret before typing: keys before that go elsewhere.
    void click_field(Copy& c, Spot s, int top_edge);
    // Nothing here starts a window manager on the private servers, so the keyboard focus is given
    // explicitly before each typing. With --sync xdotool returns only once the window has it.
    void focus(Copy& c) { xdo(c.display, {"windowfocus", "--sync", c.window}); }
    // The keystrokes are 60 ms apart and go to whichever widget has the focus inside the window,
    // so click_field comes first when the text is meant for a certain field.
    void type(Copy& c, const std::string& text) {
        focus(c);
        xdo(c.display, {"type", "--delay", "60", text});
    }
    void keys(Copy& c, const std::string& combo) {
        focus(c);
        xdo(c.display, {"key", "--delay", "60", combo});
    }
    // Waits until the copy's state line satisfies `ok`; the line.
    std::string wait_state(Copy& c, const std::function<bool(const std::string&)>& ok,
                           const std::string& what, std::chrono::seconds limit = 30s);
    // Waits for the probe's lines to contain `needle` among what came since the mark.
    void wait_probe(const std::string& needle, const std::string& what,
                    std::chrono::seconds limit = 20s);
    std::string probe_text() const;
    RgbaImage shot(const std::string& display, const fs::path& file);
    void shots(const std::string& name);
    void set_layout(const std::string& layout);
    void check_remote_screen();
    void check_codes();
    void type_through(const std::string& text, const std::string& want);
    void chat(Copy& from, Copy& to, const std::string& slot_of_to, const std::string& text);
    void hang_up(const std::function<bool(const std::string&)>& host_gone);
    void check_released();
    void password_session();

    fs::path out_, tmp_;
    std::string step_ = "start";
    // Counts up for each call of shots, not for each picture, so the host's and the viewer's
    // picture of one moment share a number.
    int shot_n_ = 0;
    std::unique_ptr<relay::TlsMaterial> tls_;
    std::unique_ptr<relay::RelayProcess> relay_;
    std::vector<std::unique_ptr<ChildProcess>> servers_;
    std::unique_ptr<ChildProcess> probe_;
    // Holds everything read from the probe after "ready". Lines are only appended, because
    // check_released balances presses against releases over the whole run.
    std::vector<std::string> probe_lines_;
    // Index of the first probe line that counts for the current check. Output already written but
    // not yet read when the mark is set still lands after it.
    std::size_t probe_mark_ = 0;
    Copy host_{"host", {}, {}, {}, {}}, viewer_{"viewer", {}, {}, {}, {}};
    // Where the probe's colour shows on the viewer's screen, in screen coordinates.
    // check_remote_screen sets it, and the click step aims at its centre.
    Box probe_in_viewer_;

  public:
    const std::string& current_step() const { return step_; }
    void failure_pictures();
};

Session::~Session() {
    // The copies first (an orderly end), then the X programs and servers, then the relay.
    for (Copy* c : {&viewer_, &host_})
        if (c->proc) {
            // The wait is bounded, so a copy that ignores SIGTERM cannot hold up the clean-up for
            // more than 5 seconds before its process object is dropped. After a full run both
            // pointers are already null here.
            c->proc->signal(SIGTERM);
            c->proc->wait_exit(5s);
            c->proc.reset();
        }
    if (probe_) probe_->signal(SIGTERM);
    probe_.reset();
    for (auto& x : servers_) x->signal(SIGTERM);
    servers_.clear();
    relay_.reset();
    tls_.reset();
    std::error_code ec;
    // Last, since the logs, the homes and the key files of the programs stopped above live there.
    // The path is empty when the run failed before the directory was made. The error_code form
    // keeps a failed removal from throwing out of the destructor.
    if (!tmp_.empty()) fs::remove_all(tmp_, ec);
}

// Runs one command synchronously. The limit applies to reading the output and again to waiting for
// the exit, so a call can take up to twice as long. It does not look at the signal flag, which
// lets failure_pictures still take pictures after an interruption.
std::string Session::run_cmd(std::vector<std::string> argv, ChildProcess::Env env,
                             std::chrono::milliseconds limit) {
    const std::string name = argv[0];
    std::string exe = argv[0];
    argv.erase(argv.begin());
    // A bare name is looked up in three fixed directories and the first hit wins, so "xdotool"
    // becomes "/usr/bin/xdotool" if that exists. Without a hit the name stays bare and the check
    // on p.ok() decides.
    if (exe.find('/') == std::string::npos)
        for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
            if (fs::exists(fs::path(dir) / exe)) {
                exe = (fs::path(dir) / exe).string();
                break;
            }
    ChildProcess p(exe, argv, log("cmd"), env);
    check(p.ok(), "cannot start " + name);
    // A command that reads its standard input sees the end of it at once instead of waiting.
    p.close_input();
    // The output is drained before the exit is awaited: a child blocked on a full pipe would never
    // exit.
    const std::string out = p.read_all(limit);
    const int rc = p.wait_exit(limit);
    if (rc != 0) {
        std::string err;
        // The command's log is read back so that its own error text becomes part of the failure
        // message.
        if (std::FILE* f = std::fopen(log("cmd").c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, f)) err += buf;
            std::fclose(f);
        }
        fail(name + " failed (exit " + std::to_string(rc) + "): " + err);
    }
    return out;
}

// Returns the display name for a new server of the given size, at 24 bits of colour. The server is
// kept in servers_ only once it has answered; its index there numbers the log file.
std::string Session::start_xvfb(int w, int h) {
    // With -displayfd 1 Xvfb picks a free display itself and writes the number to its standard
    // output when it is ready, so no number can clash with a running server. -noreset keeps its
    // state, such as the keyboard layout, when the last client leaves; short-lived clients like
    // setxkbmap come and go here.
    auto x = std::make_unique<ChildProcess>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                 std::to_string(w) + "x" + std::to_string(h) + "x24", "-nolisten",
                                 "tcp", "-noreset"},
        log("xvfb" + std::to_string(servers_.size())), ChildProcess::Env{{"DISPLAY", ""}});
    check(x->ok(), "cannot start Xvfb");
    std::string num;
    // Only the digits of that first line are kept: "99" gives ":99". No line within 15 seconds
    // gives an empty number and fails the check below.
    for (char ch : x->wait_for("", 15s))
        if (ch >= '0' && ch <= '9') num += ch;
    check(!num.empty(), "Xvfb gave no display number");
    servers_.push_back(std::move(x));
    return ":" + num;
}

// Needs relay_ and tls_ to be set. Each copy gets its own home and key file, so the two act as two
// separate computers although they run under one user.
void Session::start_copy(Copy& c, const std::string& display) {
    c.display = display;
    const fs::path home = tmp_ / (c.name + "-home");
    fs::create_directories(home);
    auto env = x_env(display);
    env["TAVRO_HOME"] = home.string();
    env["TAVRO_PROTECT_KEY"] = (tmp_ / (c.name + ".key")).string();
    env["TAVRO_RELAY"] = relay_->url();
    // Points the copy at the CA made for this run, which the loopback relay's certificate comes
    // from.
    env["SSL_CERT_FILE"] = tls_->ca.string();
    env["TAVRO_NO_MSGBOX"] = "1";
    env["TAVRO_TEST_STDIO"] = "1";
    env["TMPDIR"] = tmp_.string();
    // The size has to stay 1280x800, because every Spot and Box is measured in a window of that
    // size. find_window checks that the window really came out so.
    c.proc = std::make_unique<ChildProcess>(
        TAVRO_EXE, std::vector<std::string>{"--renderer=soft", "--size=1280x800"},
        log("tavro-" + c.name), env);
    check(c.proc->ok(), "cannot start tavro for the " + c.name);
}

// Waits for the copy's window and records its id and origin. Until then click and focus have
// nothing to work with.
void Session::find_window(Copy& c) {
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        stop_if_asked();
        // Started directly and not through run_cmd, because xdotool exits with an error while no
        // window matches. Here that only means another round, up to 100 of them.
        ChildProcess p("/usr/bin/xdotool", {"search", "--name", "^Tavro$"}, log("search"),
                       x_env(c.display));
        p.close_input();
        id = p.read_all(5s);
        p.wait_exit(5s);
        // One id per line may come back; the first is taken.
        id = id.substr(0, id.find('\n'));
        if (id.empty()) pause_for(100ms);
    }
    check(!id.empty(), "no Tavro window on the " + c.name + "'s screen");
    c.window = id;
    const std::string geo = xdo(c.display, {"getwindowgeometry", "--shell", id});
    // Picks a number out of lines of the form KEY=value. For "X=320" it finds "X=" and std::stoi
    // reads 320, stopping at the line's end.
    auto field = [&](const std::string& k) {
        const auto at = geo.find(k + "=");
        check(at != std::string::npos, "no " + k + " in the window geometry");
        return std::stoi(geo.substr(at + k.size() + 1));
    };
    c.wx = field("X");
    c.wy = field("Y");
    check(field("WIDTH") == 1280 && field("HEIGHT") == 800,
          "the " + c.name + "'s window is not 1280 x 800: " + geo);
}

// Takes a point relative to the window and adds the window's origin: with the window at 320,140
// the spot 821,583 is clicked at 1141,723 on the screen.
void Session::click(Copy& c, Spot s, int button) {
    xdo(c.display, {"mousemove", "--sync", std::to_string(c.wx + s.x), std::to_string(c.wy + s.y)});
    pause_for(150ms);  // a hover frame first, as under a person's hand
    xdo(c.display, {"click", std::to_string(button)});
}

void Session::click_field(Copy& c, Spot s, int top_edge) {
    // Each of the three clicks gets 40 looks about 100 ms apart, plus the time the pictures take.
    // A click lost on a busy machine is thus repeated, not reported.
    for (int attempt = 0; attempt < 3; ++attempt) {
        click(c, s);
        for (int i = 0; i < 40; ++i) {
            // Goes to the temporary directory and is overwritten in each round, so these looks do
            // not fill OUT_DIR.
            const RgbaImage img = shot(c.display, tmp_ / "field.png");
            // Looks at a strip 40 pixels wide and one pixel high on the field's top edge, centred
            // on the click. A pixel counts as lit when its three channels add up to more than 360:
            // 130,130,130 makes 390 and counts, 60,60,80 makes 200 and does not.
            const auto lit = find_pixels(
                img, {c.wx + s.x - 20, c.wy + top_edge, 40, 1},
                [](int r, int g, int b) { return r + g + b > 360; }, 30);
            if (lit) return;
            pause_for(100ms);
        }
    }
    fail("the " + c.name + "'s text field at " + std::to_string(s.x) + "," + std::to_string(s.y) +
         " took no focus");
}

std::string Session::wait_state(Copy& c, const std::function<bool(const std::string&)>& ok,
                                const std::string& what, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    // The last line read is tried first, so a condition that already holds returns without waiting
    // for another line. A caller after a new event needs a condition the old line cannot meet.
    if (ok(c.state)) return c.state;
    while (Clock::now() < end) {
        stop_if_asked();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // State lines are told from other output by their "relay" key. The wait is cut to half a
        // second at most, so that a signal is noticed in between, and never runs past the
        // deadline.
        const std::string line = c.proc->wait_for("\"relay\":", std::min(left, 500ms));
        if (line.empty()) continue;
        // Stored even when it does not satisfy the condition, so the failure message can show how
        // far the copy got.
        c.state = line;
        if (ok(line)) return line;
    }
    fail("the " + c.name + " did not come to: " + what + " (last state: " + c.state + ")");
}

// A probe line has to equal the needle as a whole, so "button-down 1" is not met by "button-down
// 10".
void Session::wait_probe(const std::string& needle, const std::string& what,
                         std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        // The scan comes before the deadline check, so a line that arrived in the last round is
        // still looked at.
        for (std::size_t i = probe_mark_; i < probe_lines_.size(); ++i)
            if (probe_lines_[i] == needle) return;
        if (Clock::now() >= end) break;
        stop_if_asked();
        const std::string line = probe_->wait_for("", 200ms);
        if (!line.empty()) probe_lines_.push_back(line);
    }
    fail("the host's X program did not get " + what + " (text so far: \"" + probe_text() + "\")");
}

// The characters typed into the probe since the mark.
std::string Session::probe_text() const {
    std::string s;
    // Lines such as "text a" and "text b" join to "ab". Key and button lines in between are
    // skipped.
    for (std::size_t i = probe_mark_; i < probe_lines_.size(); ++i)
        if (probe_lines_[i].rfind("text ", 0) == 0) s += probe_lines_[i].substr(5);
    return s;
}

// Takes the whole screen, so positions in the picture are screen positions. Callers add a window's
// origin to search inside it and subtract it again before they click.
RgbaImage Session::shot(const std::string& display, const fs::path& file) {
    run_cmd({TAVRO_XSHOT_EXE, file.string()}, x_env(display));
    auto img = read_png(file.string());
    check(static_cast<bool>(img), "cannot read the picture " + file.string());
    return std::move(*img);
}

void Session::shots(const std::string& name) {
    char n[16];
    std::snprintf(n, sizeof n, "%02d", ++shot_n_);
    const std::string base = std::string(n) + "-" + name;
    // A copy without a display is left out, so this also works for failures before the servers are
    // up.
    if (!host_.display.empty()) shot(host_.display, out_ / (base + "-host.png"));
    if (!viewer_.display.empty()) shot(viewer_.display, out_ / (base + "-viewer.png"));
}

void Session::failure_pictures() {
    // The picture tool or a server may be the very thing that failed. A second StepFailed here is
    // dropped, so that the first reason is still reported and the logs below are still copied.
    try {
        shots("failed-" + step_);
    } catch (const StepFailed&) {
    }
    // The programs' own logs go with the pictures: the temporary directory is removed.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp_, ec))
        if (e.path().extension() == ".log")
            fs::copy_file(e.path(), out_ / e.path().filename(),
                          fs::copy_options::overwrite_existing, ec);
}

// Both servers get the same layout, so that a key stands for the same character at the viewer's
// end and at the host's.
void Session::set_layout(const std::string& layout) {
    for (Copy* c : {&host_, &viewer_})
        run_cmd({"setxkbmap", "-display", c->display, layout}, x_env(c->display));
}

// A plain substring search, not JSON parsing. The conditions depend on the exact spelling of the
// state line, with no space after a colon: "view":{ means a session and "view":null none.
bool has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

// Compares the codes as shapes of ink, without reading any text, for up to 81 rounds about 250 ms
// apart. It has to run before the consent dialog is answered, while the host still shows its code.
void Session::check_codes() {
    const fs::path hf = tmp_ / "code-host.png", vf = tmp_ / "code-viewer.png";
    // The code appears on both screens once both ends finished pairing.
    for (int i = 0;; ++i) {
        const RgbaImage h = shot(host_.display, hf), v = shot(viewer_.display, vf);
        const Box ha{host_.wx + kHostCode.x, host_.wy + kHostCode.y, kHostCode.w, kHostCode.h};
        const Box va{viewer_.wx + kViewerCode.x, viewer_.wy + kViewerCode.y, kViewerCode.w,
                     kViewerCode.h};
        const auto hb = ink_box(h, ha, 150), vb = ink_box(v, va, 150);
        // While a dialog fades in its text is thinner: a differing code is looked at again.
        double miss = 1.0;
        // Ink 60 pixels wide or less is not taken for a whole code. The mismatch then stays at 1.0
        // and the round is repeated.
        if (hb && vb && hb->w > 60 && vb->w > 60) {
            miss = ink_mismatch(h, *hb, v, *vb, 150);
            // Up to 5 % of differing ink is accepted: 0.03 passes and is printed as 3.0 %.
            if (miss < 0.05) {
                std::printf("   check codes: %dx%d points of ink, %.1f %% differ\n", hb->w, hb->h,
                            miss * 100);
                return;
            }
        }
        check(i < 80, hb && vb ? "the check codes on the two screens differ (" +
                                     std::to_string(static_cast<int>(miss * 100)) + " % of ink)"
                               : std::string("no check code on both screens"));
        pause_for(250ms);
    }
}

// Proves that the viewer shows the host's real screen and leaves the probe's place there in
// probe_in_viewer_ for the click step.
void Session::check_remote_screen() {
    // The probe window's flat colour, found in both pictures, gives the scale and place
    // of the host's screen inside the viewer's view.
    for (int i = 0;; ++i) {
        const RgbaImage h = shot(host_.display, tmp_ / "screen-host.png");
        const RgbaImage v = shot(viewer_.display, tmp_ / "screen-viewer.png");
        const auto hp = find_colour(h, 0xE0, 0x40, 0x9A, 6, 1000);
        // Fails at once and does not retry: the probe reported itself ready long before, so its
        // colour has to be on the host's own screen.
        check(hp.has_value(), "the probe window is not on the host's screen");
        const auto vp = find_colour(v, 0xE0, 0x40, 0x9A, 24, 500);
        if (vp) {
            // If the probe is 300 wide at x 1610 on the host and 150 wide at x 905 in the viewer,
            // the scale is 0.5. The host's screen then begins at 905 - 1610 * 0.5 = 100 and is
            // 1920 * 0.5 = 960 wide. Adding 0.5 rounds to the nearest pixel.
            const double sx = static_cast<double>(vp->w) / hp->w;
            const double sy = static_cast<double>(vp->h) / hp->h;
            const Box frame{static_cast<int>(vp->x - hp->x * sx + 0.5),
                            static_cast<int>(vp->y - hp->y * sy + 0.5),
                            static_cast<int>(h.width * sx + 0.5),
                            static_cast<int>(h.height * sy + 0.5)};
            // The probe's colour alone could come from a partly drawn frame, so the whole frame
            // area is compared. The first frames may still differ, and a difference of 12 or more
            // is looked at again.
            const double diff = frame_difference(h, v, frame);
            std::printf("   remote screen at %d,%d %dx%d in the viewer, mean difference %.1f\n",
                        frame.x, frame.y, frame.w, frame.h, diff);
            if (diff < 12) {
                probe_in_viewer_ = *vp;
                return;
            }
        }
        check(i < 80, "the viewer does not show the host's screen");
        pause_for(250ms);
    }
}

// Types on the viewer and reads what reaches the host's probe. Setting the mark first keeps text
// from earlier steps out of the comparison.
void Session::type_through(const std::string& text, const std::string& want) {
    probe_mark_ = probe_lines_.size();
    type(viewer_, text);
    // A round ends with one line or after 200 ms of silence. The 100 rounds therefore also limit
    // how many lines are read, key and button lines included, so a much longer text needs more of
    // them.
    for (int i = 0; i < 100 && probe_text() != want; ++i) {
        stop_if_asked();
        const std::string line = probe_->wait_for("", 200ms);
        if (!line.empty()) probe_lines_.push_back(line);
    }
    check(probe_text() == want,
          "the host's X program got \"" + probe_text() + "\" for \"" + want + "\"");
}

// slot_of_to is the key of the session in the receiver's state line: "host" when the host
// receives, "view" when the viewer does. The text is put into the search as it is, so it must hold
// no quote or backslash, which JSON would escape.
void Session::chat(Copy& from, Copy& to, const std::string& slot_of_to, const std::string& text) {
    click(from, kRailChat);
    pause_for(400ms);  // the page's fade
    click_field(from, kChatInput, kChatInputTop);
    type(from, text);
    keys(from, "Return");
    wait_state(
        to,
        [&](const std::string& l) {
            return has(l, "\"" + slot_of_to + "\":{") && has(l, "\"last\":\"" + text + "\"");
        },
        "showing the chat line \"" + text + "\"");
}

// Ends the session from the viewer. host_gone is called after the viewer has none left, so each
// caller can check its own kind of host there.
void Session::hang_up(const std::function<bool(const std::string&)>& host_gone) {
    click(viewer_, kRailSessions);
    pause_for(400ms);
    // The toolbar's one red button; where it stands depends on the chips before it.
    const RgbaImage v = shot(viewer_.display, tmp_ / "toolbar.png");
    const Box bar{viewer_.wx + kToolbar.x, viewer_.wy + kToolbar.y, kToolbar.w, kToolbar.h};
    // A strong red passes, such as 220,60,70. White fails on its green and blue, and dark parts
    // fail on their red.
    const auto red = find_pixels(
        v, bar, [](int r, int g, int b) { return r > 200 && g < 120 && b < 150; }, 200);
    check(red.has_value(), "no end-session button in the viewer's toolbar");
    // The centre found is a screen position; click adds the window's origin again, so it is taken
    // off here.
    click(viewer_, {red->cx() - viewer_.wx, red->cy() - viewer_.wy});
    wait_state(
        viewer_, [](const std::string& l) { return has(l, "\"view\":null"); }, "no viewer session");
    host_gone(viewer_.state);
}

void Session::check_released() {
    // Whatever the probe saw pressed it saw released, and the server holds nothing.
    std::map<std::string, int> down;
    // "button-down 1" adds one to "1 button" and "button-up 1" takes it off again. The suffix
    // keeps a key and a button with the same number apart.
    for (const auto& l : probe_lines_) {
        if (l.rfind("key-down ", 0) == 0 || l.rfind("button-down ", 0) == 0)
            ++down[l.substr(l.find(' ') + 1) + (l[0] == 'k' ? " key" : " button")];
        if (l.rfind("key-up ", 0) == 0 || l.rfind("button-up ", 0) == 0)
            --down[l.substr(l.find(' ') + 1) + (l[0] == 'k' ? " key" : " button")];
    }
    // A negative count fails too: it means a release without a press.
    for (const auto& [what, n] : down) check(n == 0, "unbalanced presses of " + what);
    // Asks the server itself as well, since the probe's lines tell only of input that reached its
    // own window.
    const auto held = held_input(host_.display);
    check(held.has_value(), "cannot ask the host's X server");
    std::string keys;
    for (int k : held->keys) keys += " " + std::to_string(k);
    check(held->keys.empty(), "keys still held on the host:" + keys);
    check(held->buttons.empty(), "a pointer button is still held on the host");
}

// Runs a second session in the same viewer window, this time with a password and tavro-netcli as
// the host, so no consent dialog has to be clicked. The first session must have ended before.
void Session::password_session() {
    step("password-host");
    auto host = std::make_unique<ChildProcess>(
        TAVRO_NETCLI_EXE,
        std::vector<std::string>{"--home", (tmp_ / "netcli-home").string(), "--relay",
                                 relay_->url()},
        log("netcli"), ChildProcess::Env{{"SSL_CERT_FILE", tls_->ca.string()}, {"DISPLAY", ""}});
    fs::create_directories(tmp_ / "netcli-home");
    const std::string online = host->wait_for("\"state\":\"Online\"", 20s);
    check(!online.empty(), "tavro-netcli did not come online");
    const std::string id = json_value(online, "text");
    check(id.size() == 9, "tavro-netcli has no ID: " + online);
    // A fresh password of six random digits for each run.
    std::mt19937 rng(std::random_device{}());
    std::string pw;
    for (int i = 0; i < 6; ++i) pw += static_cast<char>('0' + rng() % 10);
    // The host is given the digits in two groups, for example 123-456, while the viewer types
    // 123456 further down.
    host->send(R"({"SetPassword":{"text":")" + pw.substr(0, 3) + "-" + pw.substr(3) + "\"}}");
    host->send(R"({"Presence":{"ids":[]}})");  // answered once the password is in
    check(!host->wait_for("Presence", 10s).empty(), "tavro-netcli took no password");
    std::printf("   host %s, password %s-%s\n", id.c_str(), pw.substr(0, 3).c_str(),
                pw.substr(3).c_str());

    step("password-dial");
    click(viewer_, kRailHome);
    pause_for(400ms);
    click_field(viewer_, kIdField, kIdFieldTop);
    // The field may still hold the ID typed in the dial step; it is emptied so that the new one is
    // not added to it.
    keys(viewer_, "ctrl+a");
    keys(viewer_, "BackSpace");
    type(viewer_, id);
    click_field(viewer_, kPasswordField, kPasswordFieldTop);
    type(viewer_, pw);
    shots("password-typed");
    click(viewer_, kReachOut);
    // hang_up left the viewer's last line at "view":null, so the first session cannot satisfy
    // this.
    wait_state(
        viewer_, [](const std::string& l) { return has(l, "\"view\":{"); },
        "a viewer session with the password", 30s);
    check(!host->wait_for("SessionStarted", 10s).empty(), "tavro-netcli saw no session");
    // A texture of 0 by 0 means that no frame has arrived yet; the session alone is not enough for
    // a useful picture.
    wait_state(
        viewer_, [](const std::string& l) { return !has(l, "\"texture\":[0,0]"); },
        "the first frame of tavro-netcli's screen");
    pause_for(500ms);
    shots("password-session");

    step("password-hang-up");
    // There is no second tavro to ask, so the callback does nothing and the end is read from
    // tavro-netcli's own output below.
    hang_up([](const std::string&) { return true; });
    check(!host->wait_for("SessionEnded", 10s).empty(), "tavro-netcli saw no end");
    shots("password-ended");
    host->close_input();
    host->signal(SIGTERM);
    host->wait_exit(5s);
}

void Session::run() {
    step("temp");
    {
        // mkdtemp writes the final name over the X characters in place, which is why it gets the
        // string's own buffer.
        std::string t = (fs::temp_directory_path() / "tavro-session-XXXXXX").string();
        check(::mkdtemp(t.data()) != nullptr, "cannot make a temporary directory");
        tmp_ = t;
        ::setenv("TMPDIR", t.c_str(), 1);  // the TLS material goes there too
    }

    step("tls");
    auto tls = relay::TlsMaterial::make();
    check(static_cast<bool>(tls), "openssl: " + (tls ? std::string() : tls.error()));
    tls_ = std::make_unique<relay::TlsMaterial>(std::move(*tls));

    step("relay");
    auto relay = relay::RelayProcess::start(
        TAVRO_RELAY_EXE, {"--cert", tls_->cert.string(), "--key", tls_->key.string()});
    check(static_cast<bool>(relay), relay ? std::string() : relay.error());
    relay_ = std::move(*relay);
    std::printf("   relay %s\n", relay_->url().c_str());

    step("screens");
    const std::string hd = start_xvfb(kHostW, kHostH), vd = start_xvfb(1280, 800);
    std::printf("   host on %s, viewer on %s\n", hd.c_str(), vd.c_str());
    // Set only when both servers run; from here on shots has screens to picture, also after a
    // failure.
    host_.display = hd;
    viewer_.display = vd;
    // Done before the probe and the copies start, so they find this layout when they connect.
    set_layout("us");
    probe_ = std::make_unique<ChildProcess>(
        TAVRO_PROBE_EXE,
        std::vector<std::string>{std::to_string(kProbe.x), std::to_string(kProbe.y),
                                 std::to_string(kProbe.w), std::to_string(kProbe.h)},
        log("probe"), x_env(hd));
    // This line is consumed here and never enters probe_lines_.
    check(probe_->wait_for("ready", 10s) == "ready", "the probe window did not come up");

    step("online");
    start_copy(host_, hd);
    start_copy(viewer_, vd);
    auto online = [](const std::string& l) {
        return has(l, "\"relay\":\"Online\"") && !has(l, "\"own_id\":null");
    };
    // Kept for the copy-id step, which compares the clipboard with the ID in this line.
    const std::string host_line = wait_state(host_, online, "online with an ID", 60s);
    wait_state(viewer_, online, "online with an ID", 60s);
    find_window(host_);
    find_window(viewer_);
    pause_for(500ms);
    shots("online");

    step("copy-id");
    std::string copied;
    for (int attempt = 0; attempt < 3 && copied.empty(); ++attempt) {
        click(host_, kIdBox);  // once more when a loaded machine lost the click
        for (int i = 0; i < 30 && copied.empty(); ++i) {
            // Started directly because xclip fails while the clipboard has no owner. An empty
            // result only means another try.
            ChildProcess p("/usr/bin/xclip", {"-o", "-selection", "clipboard"}, log("xclip"),
                           x_env(hd));
            p.close_input();
            copied = p.read_all(5s);
            p.wait_exit(5s);
            if (copied.empty()) pause_for(100ms);
        }
    }
    // Anything between the digits is dropped for the comparison: "123 456 789" would be compared
    // as 123456789. The dial step types the copied text unchanged, as a person pasting it would
    // have it.
    std::string digits;
    for (char ch : copied)
        if (ch >= '0' && ch <= '9') digits += ch;
    check(digits == json_value(host_line, "own_id"),
          "the clipboard holds \"" + copied + "\", not the host's ID");
    std::printf("   copied \"%s\"\n", copied.c_str());
    shots("id-copied");

    step("dial");
    click_field(viewer_, kIdField, kIdFieldTop);
    type(viewer_, copied);
    shots("id-typed");
    click(viewer_, kReachOut);
    wait_state(
        host_, [](const std::string& l) { return !has(l, "\"incoming\":null"); },
        "a consent question");

    step("check-code");
    check_codes();
    shots("check-codes");

    step("allow");
    // The later steps click and type through this session, so the host has to grant control before
    // it allows.
    click(host_, kLetControl);
    pause_for(1200ms);  // the Allow button arms itself after a second
    auto hosting = [](const std::string& l) { return has(l, "\"host\":{"); };
    for (int attempt = 0; attempt < 3 && !hosting(host_.state); ++attempt) {
        click(host_, kAllow);  // once more when a loaded machine lost the click
        // A signal also arrives as StepFailed and is caught here, but the flag stays set and the
        // pause inside the next click throws again, outside this try.
        try {
            wait_state(host_, hosting, "a host session", 15s);
        } catch (const StepFailed&) {
            if (attempt == 2) throw;
        }
    }
    wait_state(
        viewer_,
        [](const std::string& l) { return has(l, "\"view\":{") && !has(l, "\"texture\":[0,0]"); },
        "a viewer session with a frame");
    shots("session");

    step("remote-screen");
    check_remote_screen();
    shots("remote-screen");

    step("click");
    // Set once before the loop and not per attempt, so a press that arrives late from an earlier
    // click still counts.
    probe_mark_ = probe_lines_.size();
    for (int attempt = 0;; ++attempt) {
        click(viewer_, {probe_in_viewer_.cx() - viewer_.wx, probe_in_viewer_.cy() - viewer_.wy});
        try {
            wait_probe("button-down 1", "the click's press", 10s);
            break;
        } catch (const StepFailed&) {
            if (attempt == 2) throw;
        }
    }
    wait_probe("button-up 1", "the click's release");

    step("type-us");
    type_through("Tavro 42, ok!", "Tavro 42, ok!");
    shots("typed-us");

    step("type-tr");
    set_layout("tr");
    pause_for(300ms);
    type_through("\xc4\x9f\xc3\xbc\xc5\x9f\xc4\xb1\xc3\xb6\xc3\xa7 \xc4\x9e\xc3\x9c\xc4\xb0",
                 "\xc4\x9f\xc3\xbc\xc5\x9f\xc4\xb1\xc3\xb6\xc3\xa7 \xc4\x9e\xc3\x9c\xc4\xb0");
    // A new mark, so that only what this key combination produces can match.
    probe_mark_ = probe_lines_.size();
    keys(viewer_, "ISO_Level3_Shift+q");  // AltGr+Q on Turkish-Q
    wait_probe("text @", "the AltGr character @");
    shots("typed-tr");

    step("wheel");
    probe_mark_ = probe_lines_.size();
    // Clicks without moving the pointer: it still rests on the probe's picture from the click
    // step. X reports the wheel as buttons, 5 for down and 4 for up, so both directions can share
    // one mark.
    xdo(vd, {"click", "--repeat", "3", "--delay", "80", "5"});
    wait_probe("button-down 5", "a wheel notch down");
    xdo(vd, {"click", "4"});
    wait_probe("button-down 4", "a wheel notch up");
    shots("wheel");

    step("chat");
    set_layout("us");
    // The chat page replaces the session view in the viewer's window, so everything that needs the
    // remote screen comes before this. hang_up switches back to the sessions page.
    chat(viewer_, host_, "host", "merhaba from the viewer");
    shots("chat-viewer");
    chat(host_, viewer_, "view", "selam from the host");
    shots("chat-host");

    step("hang-up");
    hang_up([&](const std::string&) {
        wait_state(
            host_, [](const std::string& l) { return has(l, "\"host\":null"); }, "no host session");
        return true;
    });
    pause_for(300ms);
    shots("ended");

    step("released");
    for (int i = 0; i < 20; ++i) {  // the last releases may still be on their way
        const std::string line = probe_->wait_for("", 100ms);
        if (!line.empty()) probe_lines_.push_back(line);
    }
    // Comes after the hang-up, so it also covers input that was still down when the session ended.
    check_released();

    password_session();

    step("quit");
    for (Copy* c : {&viewer_, &host_}) {
        c->proc->signal(SIGTERM);
        // Stricter than the destructor: each copy has to exit with 0 within 20 seconds. Dropping
        // the process afterwards leaves the destructor nothing to stop.
        check(c->proc->wait_exit(20s) == 0, "the " + c->name + " did not end cleanly on SIGTERM");
        c->proc.reset();
    }
}

}  // namespace
}  // namespace tavro::session_run

int main(int argc, char** argv) {
    using namespace tavro::session_run;
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavro-session-run OUT_DIR\n");
        // Wrong usage has its own exit code, apart from the 1 of a failed step.
        return 2;
    }
    struct sigaction sa {};
    // By default these signals would end the process without running ~Session and leave the
    // servers, the copies and the temporary directory behind.
    sa.sa_handler = on_signal;  // no SA_RESTART: a wait wakes up and the run unwinds
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::error_code ec;
    fs::create_directories(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "tavro-session-run: cannot make %s: %s\n", argv[1],
                     ec.message().c_str());
        return 1;
    }
    // Declared outside the try block, so the programs still run when a handler takes its pictures.
    // They are stopped when main returns. The path is made absolute because it is handed to other
    // programs.
    Session s(fs::absolute(argv[1]));
    try {
        s.run();
    } catch (const StepFailed& f) {
        s.failure_pictures();
        std::fprintf(stderr, "tavro-session-run: step \"%s\" failed: %s\n",
                     s.current_step().c_str(), f.why.c_str());
        return 1;
    } catch (const std::exception& e) {
        // Covers errors from the standard library, such as std::stoi on a bad number or a
        // filesystem call, with the same pictures and report.
        s.failure_pictures();
        std::fprintf(stderr, "tavro-session-run: step \"%s\" failed: %s\n",
                     s.current_step().c_str(), e.what());
        return 1;
    }
    std::printf("tavro-session-run: every step passed; pictures in %s\n", argv[1]);
    return 0;
}
