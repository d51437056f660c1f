#pragma once
// How much chat the event pump lets wait for the store writer: about a quarter second of
// what the writer has been taking, so a program told to stop, or a save that waits for
// the writer, waits about that long at most, whether the disk takes forty rows a second
// or forty thousand. The pace is read from the writer's backlog over time.
#include <chrono>
#include <cstddef>

namespace tavro::app {

class StorePace {
  public:
    using Instant = std::chrono::steady_clock::time_point;
    static constexpr std::size_t kLeast = 16;   // rows: however slow the writer
    static constexpr std::size_t kMost = 1024;  // rows: however fast

    // `rows` more handed to the writer since the last look.
    void handed(std::size_t rows) { handed_ += rows; }
    // The bound, given the writer's backlog at `now`.
    std::size_t bound(std::size_t backlog, Instant now);

  private:
    Instant since_{};
    bool started_ = false;
    std::size_t backlog_then_ = 0, handed_ = 0;
    double rows_per_second_ = 0;
};

}  // namespace tavro::app
