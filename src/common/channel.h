#pragma once
// Unbounded multi-producer, single-consumer channel. Senders and the receiver are
// handles on one shared state; the channel disconnects when every sender or the
// receiver is gone, which each side can see. A receiver that waits on more than this
// channel can ask to be notified of every send and of the last sender going. Either side
// can see how much is queued (values, and their weight when the channel was made with a
// weighing function), so a producer can hold back while its consumer is behind.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tavro {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    std::function<void()> notify;  // called under `mu`: must not touch the channel
    // Fixed when the channel is made; empty: every value weighs nothing.
    std::function<std::size_t(const T&)> weigh;
    std::size_t weight = 0;  // of the queued values

    std::size_t weight_of(const T& v) const { return weigh ? weigh(v) : 0; }
};
}  // namespace detail

// What a channel holds: its queued values and their total weight.
struct Backlog {
    std::size_t count = 0;
    std::size_t weight = 0;
};

enum class RecvStatus { Ok, Empty, Timeout, Disconnected };

template <class T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
        std::lock_guard lk(s_->mu);
        ++s_->senders;
    }
    Sender(const Sender& o) : Sender(o.s_ ? Sender(o.s_) : Sender()) {}
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone; the value is dropped then.
    bool send(T value) const { return push(std::move(value)).has_value(); }

    // Sends; the number of values that were queued before this one, or nothing when the
    // receiver is gone (the value is dropped then). A producer that wakes its consumer
    // need do so only for the first value of a backlog.
    std::optional<std::size_t> push(T value) const {
        if (!s_) return std::nullopt;
        const std::size_t w = s_->weight_of(value);
        std::size_t before = 0;
        {
            std::lock_guard lk(s_->mu);
            if (!s_->receiver_alive) return std::nullopt;
            before = s_->queue.size();
            s_->queue.push_back(std::move(value));
            s_->weight += w;
            if (s_->notify) s_->notify();
        }
        s_->cv.notify_one();
        return before;
    }

    // What is queued and not yet taken.
    Backlog backlog() const {
        if (!s_) return {};
        std::lock_guard lk(s_->mu);
        return Backlog{s_->queue.size(), s_->weight};
    }

    bool is_connected() const {
        if (!s_) return false;
        std::lock_guard lk(s_->mu);
        return s_->receiver_alive;
    }

    explicit operator bool() const { return s_ != nullptr; }

    void reset() {
        if (!s_) return;
        bool last;
        {
            std::lock_guard lk(s_->mu);
            last = --s_->senders == 0;
            if (last && s_->notify) s_->notify();
        }
        if (last) s_->cv.notify_all();
        s_.reset();
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Takes one value without waiting. Status Empty or Disconnected when none is queued.
    std::optional<T> try_recv(RecvStatus* status = nullptr) {
        std::lock_guard lk(s_->mu);
        return pop_locked(status, RecvStatus::Empty);
    }

    // Waits until a value arrives, every sender is gone, or the deadline passes.
    template <class Clock, class Dur>
    std::optional<T> recv_until(std::chrono::time_point<Clock, Dur> deadline,
                                RecvStatus* status = nullptr) {
        std::unique_lock lk(s_->mu);
        s_->cv.wait_until(lk, deadline, [&] { return !s_->queue.empty() || s_->senders == 0; });
        return pop_locked(status, RecvStatus::Timeout);
    }

    template <class Rep, class Per>
    std::optional<T> recv_timeout(std::chrono::duration<Rep, Per> d, RecvStatus* status = nullptr) {
        return recv_until(std::chrono::steady_clock::now() + d, status);
    }

    // Blocks until a value arrives or every sender is gone.
    std::optional<T> recv(RecvStatus* status = nullptr) {
        std::unique_lock lk(s_->mu);
        s_->cv.wait(lk, [&] { return !s_->queue.empty() || s_->senders == 0; });
        return pop_locked(status, RecvStatus::Disconnected);
    }

    // True when no sender is left and nothing is queued.
    bool is_disconnected() const {
        std::lock_guard lk(s_->mu);
        return s_->senders == 0 && s_->queue.empty();
    }

    // `notify` runs after every send and when the last sender goes, on the sending
    // thread and under the channel's lock, so it must only signal (it cannot send or
    // receive here). Empty stops the notices.
    void set_notify(std::function<void()> notify) {
        std::function<void()> old;
        std::lock_guard lk(s_->mu);
        old.swap(s_->notify);
        s_->notify = std::move(notify);
    }

    std::size_t pending() const {
        std::lock_guard lk(s_->mu);
        return s_->queue.size();
    }

    Backlog backlog() const {
        std::lock_guard lk(s_->mu);
        return Backlog{s_->queue.size(), s_->weight};
    }

    explicit operator bool() const { return s_ != nullptr; }

    void close() {
        if (!s_) return;
        std::deque<T> drop;
        {
            std::lock_guard lk(s_->mu);
            s_->receiver_alive = false;
            s_->notify = nullptr;
            drop.swap(s_->queue);
            s_->weight = 0;
        }
        s_.reset();
        // `drop` is destroyed outside the lock: values may own handles that lock.
    }

  private:
    std::optional<T> pop_locked(RecvStatus* status, RecvStatus empty_status) {
        if (!s_->queue.empty()) {
            s_->weight -= s_->weight_of(s_->queue.front());
            std::optional<T> v(std::move(s_->queue.front()));
            s_->queue.pop_front();
            if (status) *status = RecvStatus::Ok;
            return v;
        }
        if (status) *status = s_->senders == 0 ? RecvStatus::Disconnected : empty_status;
        return std::nullopt;
    }

    std::shared_ptr<detail::ChannelState<T>> s_;
};

// `weigh` gives each value's weight (for example the bytes it holds); it must give the
// same answer for a value while it is queued.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::function<std::size_t(const T&)> weigh = {}) {
    auto s = std::make_shared<detail::ChannelState<T>>();
    s->weigh = std::move(weigh);
    Sender<T> tx(s);
    return {std::move(tx), Receiver<T>(s)};
}

}  // namespace tavro
