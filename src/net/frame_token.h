#pragma once
// Counts the frames the GUI holds and has not released, and the bytes of decoded pixels
// they hold; the viewer paces its frame acknowledgements on the count and bounds what a
// host can make it hold by the bytes. Shared between the network thread and the GUI thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace tavro {

class FrameToken {
  public:
    // Called when a release leaves at most one frame held, the point at which an owed
    // acknowledgement may go: the network thread sleeps until then. Set before the first
    // frame is handed out; it runs on the releasing thread.
    void on_release(std::function<void()> hook) { on_release_ = std::move(hook); }
    std::uint32_t count() const { return count_.load(std::memory_order_acquire); }
    std::uint64_t held_bytes() const { return bytes_.load(std::memory_order_acquire); }

  private:
    friend class FrameTokenRef;
    void released() const {
        if (on_release_ && count() <= 1) on_release_();
    }
    std::function<void()> on_release_;
    std::atomic<std::uint32_t> count_{0};
    std::atomic<std::uint64_t> bytes_{0};
};

// One frame's hold on the token: making it counts the frame and its bytes, destroying it
// (when the GUI drops the event that carries it) releases both exactly once. Move-only.
class FrameTokenRef {
  public:
    FrameTokenRef() = default;
    explicit FrameTokenRef(std::shared_ptr<FrameToken> token, std::uint64_t bytes = 0)
        : token_(std::move(token)), bytes_(token_ ? bytes : 0) {
        if (token_) {
            token_->count_.fetch_add(1, std::memory_order_acq_rel);
            token_->bytes_.fetch_add(bytes_, std::memory_order_acq_rel);
        }
    }
    FrameTokenRef(FrameTokenRef&& o) noexcept
        : token_(std::move(o.token_)), bytes_(std::exchange(o.bytes_, 0)) {}
    FrameTokenRef& operator=(FrameTokenRef&& o) noexcept {
        if (this != &o) {
            release();
            token_ = std::move(o.token_);
            bytes_ = std::exchange(o.bytes_, 0);
        }
        return *this;
    }
    FrameTokenRef(const FrameTokenRef&) = delete;
    FrameTokenRef& operator=(const FrameTokenRef&) = delete;
    ~FrameTokenRef() { release(); }

    explicit operator bool() const { return token_ != nullptr; }
    const FrameToken* get() const { return token_.get(); }

    void release() {
        if (token_) {
            token_->bytes_.fetch_sub(bytes_, std::memory_order_acq_rel);
            token_->count_.fetch_sub(1, std::memory_order_acq_rel);
            token_->released();
            token_.reset();
            bytes_ = 0;
        }
    }

  private:
    std::shared_ptr<FrameToken> token_;
    std::uint64_t bytes_ = 0;
};

}  // namespace tavro
