#pragma once
// The session code never reads a clock itself: deadlines take "now" from the caller, so
// tests can drive time by hand.
#include <chrono>

namespace tavro {

using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual MonoTime mono() const = 0;
    virtual WallTime wall() const = 0;
};

class SystemClock final : public Clock {
  public:
    MonoTime mono() const override { return std::chrono::steady_clock::now(); }
    WallTime wall() const override { return std::chrono::system_clock::now(); }
};

// The process's real clock.
const Clock& system_clock_source();

// A clock that moves only when told to.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(MonoTime mono = MonoTime{} + std::chrono::hours(1),
                         WallTime wall = WallTime{} + std::chrono::hours(24 * 365 * 50))
        : mono_(mono), wall_(wall) {}
    MonoTime mono() const override { return mono_; }
    WallTime wall() const override { return wall_; }
    template <class D>
    void advance(D d) {
        mono_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    }

  private:
    MonoTime mono_;
    WallTime wall_;
};

}  // namespace tavro
