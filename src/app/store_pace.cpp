// The store writer's pace as the event pump sees it.
#include "app/store_pace.h"

#include <algorithm>

namespace tavro::app {

std::size_t StorePace::bound(std::size_t backlog, Instant now) {
    if (!started_) {
        started_ = true;
        since_ = now;
        backlog_then_ = backlog;
        handed_ = 0;
    }
    const double dt = std::chrono::duration<double>(now - since_).count();
    if (dt >= 0.25) {
        // What the writer was given to take over the interval, and what it took of it.
        const double offered = static_cast<double>(backlog_then_ + handed_);
        const double left = static_cast<double>(backlog);
        if (offered > 0) rows_per_second_ = std::max(offered - left, 0.0) / dt;
        since_ = now;
        backlog_then_ = backlog;
        handed_ = 0;
    }
    const double quarter = rows_per_second_ / 4;
    return static_cast<std::size_t>(
        std::clamp(quarter, static_cast<double>(kLeast), static_cast<double>(kMost)));
}

}  // namespace tavro::app
