// The GUI loop's scheduling (pure), and two paths of the real loop: an
// exit signal that ends it without asking, and a screenshot whose read-back fails.
#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/exit_signals.h"
#include "tests/ui/xvfb.h"
#include "ui/host/host.h"
#include "ui/host/loop_schedule.h"

using namespace tavro;
using namespace std::chrono_literals;
using ui::LoopSchedule;

namespace {

const LoopSchedule::Instant t0 = std::chrono::steady_clock::time_point{} + 1h;

TEST(LoopSchedule, VisibleWindowDrawsOnceAndFallsBackToLogicAfter250ms) {
    LoopSchedule s(t0);
    auto r = s.request_redraw(t0, true);
    EXPECT_TRUE(r.post_redraw);
    EXPECT_FALSE(r.logic_pass);
    EXPECT_EQ(s.redraw_deadline(), t0 + 250ms);
    s.request_redraw(t0 + 100ms, true);  // the deadline is not pushed back
    EXPECT_EQ(s.redraw_deadline(), t0 + 250ms);
    EXPECT_EQ(s.wait_for(t0 + 100ms), 150ms);
    s.frame_drawn();
    EXPECT_FALSE(s.redraw_deadline());
    EXPECT_FALSE(s.wait_for(t0));  // nothing planned: wait for events
    // A requested frame that never comes: a logic-only pass at the deadline.
    s.request_redraw(t0 + 1s, true);
    EXPECT_FALSE(s.take_due(t0 + 1s + 249ms).logic_pass);
    auto due = s.take_due(t0 + 1s + 250ms);
    EXPECT_TRUE(due.logic_pass);
    EXPECT_FALSE(s.redraw_deadline());
}

TEST(LoopSchedule, HiddenWindowRunsTheLogicAtMostEvery100ms) {
    LoopSchedule s(t0);
    auto r = s.request_redraw(t0 + 150ms, false);
    EXPECT_TRUE(r.logic_pass);
    EXPECT_FALSE(r.post_redraw);
    s.logic_ran(t0 + 150ms);
    r = s.request_redraw(t0 + 180ms, false);
    EXPECT_FALSE(r.logic_pass);
    EXPECT_EQ(s.wake_at(), t0 + 250ms);
    EXPECT_FALSE(s.take_due(t0 + 249ms).repaint);
    EXPECT_TRUE(s.take_due(t0 + 250ms).repaint);
    EXPECT_TRUE(s.request_redraw(t0 + 250ms, false).logic_pass);
}

TEST(LoopSchedule, EarliestDelayedRepaintWins) {
    LoopSchedule s(t0);
    s.request_after(t0, 1s);
    s.request_after(t0, 200ms);
    s.request_after(t0, 500ms);
    EXPECT_EQ(s.wake_at(), t0 + 200ms);
    EXPECT_EQ(s.wait_for(t0 + 199'500us), 1ms);  // rounded up, never early
    EXPECT_EQ(s.wait_for(t0 + 300ms), 0ms);
    LoopSchedule far(t0);
    far.request_after(t0, std::chrono::nanoseconds::max());  // beyond the clock: dropped
    EXPECT_FALSE(far.wake_at());
}

ui::HostOptions small(RendererKind kind) {
    ui::HostOptions o;
    o.kind = kind;
    o.inner_size = std::make_pair(256.0f, 192.0f);
    o.min_size = {64, 64};
    return o;
}

struct Counts {
    int frames = 0, saves = 0, exits = 0, closes = 0, shots = 0, empty_shots = 0;
};

// Asks for a screenshot on the first frame, then draws on and closes on the sixth.
class Shooter final : public ui::GuiApp {
  public:
    explicit Shooter(Counts& c) : c_(c) {}
    void ui(ui::Frame& f) override {
        ImGui::Begin("shooter");
        ImGui::TextUnformatted("frame");
        ImGui::End();
        ++c_.frames;
        if (c_.frames == 1)
            f.screenshot([&c = c_](RgbaImage img) {
                ++c.shots;
                c.empty_shots += !img.valid();
            });
        if (c_.frames == 6) f.close();
        f.request_repaint();
    }

  private:
    Counts& c_;
};

TEST(HostLoop, FailedReadBackIsOnlyTheScreenshotsFailure) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    ::setenv("TAVRO_FAIL_READBACK", "1", 1);
    for (RendererKind k : {RendererKind::Software, RendererKind::OpenGL, RendererKind::Vulkan}) {
        Counts c;
        auto st = ui::run_gui(small(k), [&](ui::Frame&) { return std::make_unique<Shooter>(c); });
        ASSERT_TRUE(st) << int(k) << ": " << st.error();
        EXPECT_EQ(c.shots, 1) << int(k);
        EXPECT_EQ(c.empty_shots, 1) << int(k);
        EXPECT_GE(c.frames, 6) << int(k);  // drawing went on
    }
    ::unsetenv("TAVRO_FAIL_READBACK");
}

// Cancels every close, as the UI does while a session is open.
class Stubborn final : public ui::GuiApp {
  public:
    explicit Stubborn(Counts& c) : c_(c) {}
    void ui(ui::Frame& f) override {
        ImGui::Begin("stubborn");
        ImGui::TextUnformatted("open session");
        ImGui::End();
        if (f.viewport().close_requests > 0) {
            ++c_.closes;
            f.cancel_close();
        }
        if (++c_.frames == 2) f.close();  // refused
        if (c_.frames == 4) ::kill(::getpid(), SIGTERM);
        f.request_repaint_after(20ms);
    }
    void save(ui::Frame&) override { ++c_.saves; }
    void on_exit(ui::Frame&) override { ++c_.exits; }

  private:
    Counts& c_;
};

// Last in this file: the exit request stays set for the rest of the process.
TEST(HostLoop, TerminationSignalTakesTheExitPathWithoutAsking) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(platform::install_exit_signals([] { ui::request_exit(); }));
    Counts c;
    auto st = ui::run_gui(small(RendererKind::Software),
                          [&](ui::Frame&) { return std::make_unique<Stubborn>(c); });
    ::unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(st) << st.error();
    EXPECT_GE(c.closes, 1);  // the window's own close was refused
    EXPECT_GE(c.frames, 4);
    EXPECT_LT(c.frames, 30);  // and the signal ended the loop promptly
    EXPECT_EQ(c.saves, 1);    // the last save
    EXPECT_EQ(c.exits, 1);    // and the exit hook
}

}  // namespace
