#pragma once
// When the GUI loop draws, runs the logic alone, or sleeps. A repaint request becomes at
// most one drawn frame while the window can be seen, and a logic-only pass at least
// 100 ms after the last one while it is hidden or minimised; a requested frame that is
// not drawn within 250 ms is replaced by a logic-only pass. Pure: the loop feeds it the
// time and carries out what it answers.
#include <chrono>
#include <optional>

namespace tavro::ui {

class LoopSchedule {
  public:
    using Instant = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kRedrawDeadline{250};
    static constexpr std::chrono::milliseconds kHiddenLogicGap{100};

    explicit LoopSchedule(Instant now) : last_logic_(now) {}

    // What a repaint request asks of the loop now.
    struct Request {
        bool post_redraw = false;  // post the own redraw event (one frame)
        bool logic_pass = false;   // run the logic alone, now
    };
    // `can_show`: the window is visible and not minimised, or its first frame is pending.
    Request request_redraw(Instant now, bool can_show);

    // A repaint after `delay`: the earliest of the planned wake-ups wins. A delay the
    // clock cannot hold plans nothing.
    void request_after(Instant now, std::chrono::nanoseconds delay);

    // A drawn frame clears the redraw deadline; a logic pass (of either kind) is noted.
    void frame_drawn() { redraw_deadline_.reset(); }
    void logic_ran(Instant now) { last_logic_ = now; }

    // Before the loop waits: a wake-up that fell due becomes a repaint request, a redraw
    // deadline that passed a logic-only pass.
    struct Due {
        bool repaint = false;
        bool logic_pass = false;
    };
    Due take_due(Instant now);

    // How long the loop may wait for events; nothing means until one comes.
    std::optional<std::chrono::milliseconds> wait_for(Instant now) const;

    const std::optional<Instant>& wake_at() const { return wake_at_; }
    const std::optional<Instant>& redraw_deadline() const { return redraw_deadline_; }

  private:
    Instant last_logic_;
    std::optional<Instant> wake_at_;
    std::optional<Instant> redraw_deadline_;
};

}  // namespace tavro::ui
