// Fast key chords against a real tavro window under Xvfb, sent by xdotool as a script or a
// person at speed would: Ctrl+A, a digit, Ctrl+C in one go, in the connect form's ID
// entry and in the Chat page's input. Each try must select all, replace it with the digit
// and copy that digit alone; the clipboard, read back with xclip, tells what happened.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/child_process.h"
#include "tests/net/temp_home.h"
#include "tests/ui/xvfb.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points of the 1280 x 800 preview window (night theme, English).
struct Spot {
    int x, y;
};
constexpr Spot kIdEntry{1000, 150};   // Home: the connect form's partner ID
constexpr Spot kRailChat{34, 256};    // the rail's Chat entry
constexpr Spot kChatInput{600, 769};  // Chat: the message input
constexpr int kTries = 20;

class Chords : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        ChildProcess::Env env{{"TAVRO_HOME", (dir.path() / "home").string()},
                              {"TAVRO_PROTECT_KEY", (dir.path() / "protect.key").string()},
                              {"TAVRO_NO_MSGBOX", "1"},
                              {"TMPDIR", dir.path().string()}};
        app = std::make_unique<ChildProcess>(
            TAVRO_EXE,
            std::vector<std::string>{"--renderer=soft", "--size=1280x800", "--demo", "--lang=en"},
            dir.path() / "tavro.err", env);
        ASSERT_TRUE(app->ok());
        for (int i = 0; i < 100 && window.empty(); ++i) {
            window = run("xdotool", {"search", "--name", "^Tavro$"});
            window = window.substr(0, window.find('\n'));
            if (window.empty()) std::this_thread::sleep_for(100ms);
        }
        ASSERT_FALSE(window.empty()) << "no Tavro window";
        const std::string geo = run("xdotool", {"getwindowgeometry", "--shell", window});
        auto field = [&](const std::string& k) {
            const auto at = geo.find(k + "=");
            return at == std::string::npos ? 0 : std::stoi(geo.substr(at + k.size() + 1));
        };
        wx = field("X");
        wy = field("Y");
    }
    void TearDown() override {
        if (!app) return;
        app->signal(SIGTERM);
        EXPECT_EQ(app->wait_exit(10s), 0);
    }

    // Runs a helper program to its end (at most 10 s); its standard output.
    std::string run(const std::string& exe, const std::vector<std::string>& args) {
        ChildProcess p("/usr/bin/" + exe, args, dir.path() / "cmd.err");
        p.close_input();
        const std::string out = p.read_all(10s);
        p.wait_exit(10s);
        return out;
    }
    std::string clipboard() { return run("xclip", {"-o", "-selection", "clipboard"}); }
    void click(Spot s) {
        run("xdotool", {"mousemove", "--sync", std::to_string(wx + s.x), std::to_string(wy + s.y)});
        std::this_thread::sleep_for(150ms);  // a hover frame first
        run("xdotool", {"click", "1"});
    }
    // The clipboard once it is no longer `old` (at most 3 s); `old` when it never changed.
    std::string clipboard_after(const std::string& old) {
        std::string now = clipboard();
        for (int i = 0; i < 60 && now == old; ++i) {
            std::this_thread::sleep_for(50ms);
            now = clipboard();
        }
        return now;
    }
    // Clicks the field and waits until typing reaches it: "7" typed and copied (Ctrl+C
    // without a selection copies the whole text) comes back through the clipboard.
    bool focus_field(Spot s) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            click(s);
            std::this_thread::sleep_for(300ms);
            run("xdotool", {"type", "7"});
            run("xdotool", {"key", "ctrl+c"});
            if (clipboard_after(last) == "7") {
                last = "7";
                run("xdotool", {"key", "BackSpace"});
                return true;
            }
        }
        return false;
    }
    // Types text, then Ctrl+A, a digit and Ctrl+C at xdotool's own pace; the tries whose
    // clipboard was not the digit alone.
    std::vector<std::string> chord_tries() {
        std::vector<std::string> lost;
        for (int i = 1; i <= kTries; ++i) {
            const std::string digit = std::to_string(i % 10);
            run("xdotool", {"type", "--delay", "30", "2345"});
            run("xdotool", {"key", "ctrl+a", digit, "ctrl+c"});
            const std::string got = clipboard_after(last);
            if (got != digit) lost.push_back("try " + std::to_string(i) + ": \"" + got + "\"");
            last = got;
            run("xdotool", {"key", "ctrl+a", "BackSpace"});
        }
        return lost;
    }

    test::Xvfb x;
    TempHome dir;
    std::unique_ptr<ChildProcess> app;
    std::string window, last;
    int wx = 0, wy = 0;
};

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + "; ";
    return s;
}

TEST_F(Chords, SelectAllIsNeverLostInTheIdEntryOrTheChatInput) {
    ASSERT_TRUE(focus_field(kIdEntry)) << "the ID entry took no typing";
    const auto id_lost = chord_tries();
    EXPECT_TRUE(id_lost.empty()) << id_lost.size() << " of " << kTries
                                 << " select-alls lost in the ID entry: " << joined(id_lost);

    click(kRailChat);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(focus_field(kChatInput)) << "the chat input took no typing";
    const auto chat_lost = chord_tries();
    EXPECT_TRUE(chat_lost.empty()) << chat_lost.size() << " of " << kTries
                                   << " select-alls lost in the chat input: " << joined(chat_lost);
}

}  // namespace
}  // namespace tavro::testing
