/*
 * Keeps two optional instants, a planned wake-up and a redraw deadline, and answers the loop from
 * them. Requests set them, take_due clears those that have passed, and wait_for sleeps until the
 * earlier one. The loop therefore calls take_due before wait_for, or a passed instant makes the
 * wait zero again and again.
 */
#include "ui/host/loop_schedule.h"

#include <algorithm>

namespace tavro::ui {

LoopSchedule::Request LoopSchedule::request_redraw(Instant now, bool can_show) {
    Request r;
    if (can_show) {
        r.post_redraw = true;
        // Later requests keep the first deadline, so a steady stream of them cannot postpone the
        // logic-only pass.
        if (!redraw_deadline_) redraw_deadline_ = now + kRedrawDeadline;
        return r;
    }
    // With the last pass at 0 ms, a request at 40 ms plans a wake-up for 100 ms.
    const Instant next = last_logic_ + kHiddenLogicGap;
    if (now < next) {
        if (!wake_at_ || next < *wake_at_) wake_at_ = next;
    } else {
        r.logic_pass = true;
    }
    return r;
}

void LoopSchedule::request_after(Instant now, std::chrono::nanoseconds delay) {
    if (delay.count() < 0) delay = {};
    // Beyond what the clock can hold the wake-up is dropped rather than wrapped.
    if (delay > Instant::max() - now) return;
    const Instant at = now + delay;
    if (!wake_at_ || at < *wake_at_) wake_at_ = at;
}

LoopSchedule::Due LoopSchedule::take_due(Instant now) {
    Due d;
    if (wake_at_ && now >= *wake_at_) {
        wake_at_.reset();
        d.repaint = true;
    }
    if (redraw_deadline_ && now >= *redraw_deadline_) {
        redraw_deadline_.reset();
        d.logic_pass = true;
    }
    return d;
}

std::optional<std::chrono::milliseconds> LoopSchedule::wait_for(Instant now) const {
    std::optional<Instant> until = wake_at_;
    if (redraw_deadline_ && (!until || *redraw_deadline_ < *until)) until = redraw_deadline_;
    if (!until) return std::nullopt;
    if (*until <= now) return std::chrono::milliseconds(0);
    // Rounded up, so the loop never wakes a moment before the instant and spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now);
    return std::min<std::chrono::milliseconds>(left, std::chrono::hours(1));
}

}  // namespace tavro::ui
