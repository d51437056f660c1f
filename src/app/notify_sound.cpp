// Tone synthesis in 32-bit float arithmetic, as the sample counts and segment offsets
// depend on it (390 ms is 17199 samples only when computed in float), the choice of what
// to play, and the worker thread that plays it. The device is the platform layer's.
#include "app/notify_sound.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/thread_guard.h"

#include "platform/audio_sdl.h"
#include "platform/spawn.h"

namespace tavro {

namespace {

constexpr float kRate = 44100.0f;

// Low byte first, as WAV requires: 0x1234 is stored as 34 12. Bits above the sixteenth are
// dropped.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
// Copies exactly four characters without the terminator, so a shorter tag would be read past its
// end.
void put_tag(std::vector<std::uint8_t>& b, const char* tag) {
    b.insert(b.end(), tag, tag + 4);
}

constexpr Tone kDrop[] = {{880, 660, 0, 300, 80}};
// The second tone starts at 160 ms, while the first lasts until 170, so they overlap for 10 ms and
// the whole runs 390 ms.
constexpr Tone kDouble[] = {{660, 660, 0, 170, 60}, {880, 880, 160, 230, 70}};
constexpr Tone kSoft[] = {{520, 520, 0, 390, 120}};

// True when the file begins with a RIFF/WAVE header.
bool has_wave_header(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char h[12];
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until 12 are in, the file ends
    // or an error comes. A shorter file leaves got below 12, which is_wave_header rejects.
    while (got < sizeof h) {
        const ssize_t n = ::read(fd, h + got, sizeof h - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return is_wave_header(std::span<const std::uint8_t>(h, got));
}

void play_builtin(std::size_t index) {
    const auto& wav = builtin_tones()[index];
    // The device takes bare samples, so the header is skipped. The bytes are copied unswapped,
    // which relies on a little-endian machine.
    std::vector<std::int16_t> samples((wav.size() - kWavHeaderBytes) / 2);
    std::memcpy(samples.data(), wav.data() + kWavHeaderBytes, samples.size() * 2);
    platform::sound_play_samples(samples);
}

}  // namespace

// The length is tested first so the comparisons stay inside the span. Bytes 4 to 7 hold the file's
// size and are not checked.
bool is_wave_header(std::span<const std::uint8_t> head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}

std::vector<std::uint8_t> synth_tone_wav(std::span<const Tone> segments) {
    float length_ms = 0;
    // The latest end counts, not the sum of durations: the double tone gives max(170, 160 + 230) =
    // 390 ms.
    for (const Tone& t : segments) length_ms = std::max(length_ms, t.start_ms + t.duration_ms);
    const auto count = static_cast<std::size_t>(length_ms / 1000.0f * kRate);
    std::vector<float> buf(count, 0.0f);
    const float two_pi = 6.2831855f;
    for (const Tone& t : segments) {
        const auto offset = static_cast<std::size_t>(std::max(t.start_ms, 0.0f) / 1000.0f * kRate);
        const auto n = static_cast<std::size_t>(std::max(t.duration_ms, 0.0f) / 1000.0f * kRate);
        const float nf = static_cast<float>(n);
        float phase = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const float kf = static_cast<float>(k);
            // nf is not zero here, since the loop does not run for an empty segment. Halfway
            // through the drop tone f is 770 Hz.
            const float f = t.start_hz + (t.end_hz - t.start_hz) * kf / nf;
            // The phase is accumulated step by step, so a gliding pitch stays continuous;
            // sin(2πft) with a changing f would sweep at the wrong rate.
            phase += two_pi * f / kRate;
            const float time = kf / kRate;
            // Three factors: a decay to 1/e after decay_ms, a 5 ms rise and a fall over the last
            // 529.2 samples (12 ms). The two ramps keep the tone from clicking at its ends.
            const float env = std::exp(-1000.0f * time / t.decay_ms) *
                              std::min(time / 0.005f, 1.0f) * std::min((nf - kf) / 529.2f, 1.0f);
            // Overlapping segments add up. The bound matters when a start is negative: start -10
            // with duration 100 makes 4410 samples, but the buffer is sized for 90 ms, 3969
            // samples.
            if (offset + k < count) buf[offset + k] += std::sin(phase) * env;
        }
    }
    std::vector<std::uint8_t> wav;
    wav.reserve(kWavHeaderBytes + count * 2);
    const auto data_bytes = static_cast<std::uint32_t>(count * 2);
    put_tag(wav, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes. For 17199
    // samples the data is 34398 bytes and this field 34434.
    put32(wav, 36 + data_bytes);
    put_tag(wav, "WAVE");
    put_tag(wav, "fmt ");
    put32(wav, 16);
    put16(wav, 1);  // PCM
    put16(wav, 1);  // mono
    put32(wav, 44100);
    // Bytes per second: 44100 samples of 2 bytes. The next two fields are the bytes per frame and
    // the bits per sample.
    put32(wav, 88200);
    put16(wav, 2);
    put16(wav, 16);
    put_tag(wav, "data");
    put32(wav, data_bytes);
    for (float x : buf) {
        // The sum is clipped to full scale before it is scaled to about a quarter of the range, so
        // the largest sample written is 8225.
        const float v = std::round(std::clamp(x, -1.0f, 1.0f) * 0.251f * 32767.0f);
        const auto s = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        put16(wav, static_cast<std::uint16_t>(s));
    }
    return wav;
}

// The order is that of the indexes play_builtin takes: 0 drop, 1 double, 2 soft.
const std::array<std::vector<std::uint8_t>, 3>& builtin_tones() {
    static const std::array<std::vector<std::uint8_t>, 3> tones = {
        synth_tone_wav(kDrop), synth_tone_wav(kDouble), synth_tone_wav(kSoft)};
    return tones;
}

namespace {

// Runs on the worker thread. A choice outside the enum matches no case and falls through to tone 0
// at the end.
void play_now(std::uint64_t choice, const std::string& path) {
    switch (static_cast<SoundChoice>(choice)) {
        case SoundChoice::WindowsDefault:
            // Silent when no player is installed, like a desktop without a sound theme.
            platform::sound_stop();
            // The player is a separate process and would not cut off a tone of our own, hence the
            // stop before it.
            platform::spawn_detached({"canberra-gtk-play", "-i", kDesktopMessageSound});
            return;
        case SoundChoice::CustomFile: {
            if (!path.empty() && has_wave_header(path)) {
                platform::sound_play_wav_file(path);
                return;
            }
            play_builtin(0);
            return;
        }
        case SoundChoice::DoubleTone:
            play_builtin(1);
            return;
        case SoundChoice::Soft:
            play_builtin(2);
            return;
        case SoundChoice::Drop:
            break;
    }
    play_builtin(0);
}

struct SoundRequest {
    std::uint64_t choice = 0;
    std::string path;
};

// One slot for the next request: a newer one replaces a request still waiting, as its
// sound would replace the older one's at once anyway.
class SoundWorker {
  public:
    SoundWorker() {
        // Made before the worker, so they outlive it when statics are destroyed at exit.
        (void)builtin_tones();
        platform::sound_stop();
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the sounds stay silent rather than block the caller.
        }
    }
    // The flag is set under the lock so the worker cannot miss it between its test and its wait.
    // The join lets a request in hand finish.
    ~SoundWorker() {
        {
            std::lock_guard lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    SoundWorker(const SoundWorker&) = delete;
    SoundWorker& operator=(const SoundWorker&) = delete;

    // posted_ counts replaced requests too, which is what lets settled account for them.
    void post(SoundRequest r) {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lk(mu_);
            next_ = std::move(r);
            ++posted_;
        }
        cv_.notify_all();
    }

    // The target is fixed on entry, so later requests do not raise it. If 2 and 3 arrive while 1
    // is being played, the worker next takes 3 and sets done_ to 3, which also settles the
    // replaced 2.
    bool settled(std::chrono::milliseconds limit) {
        if (!thread_.joinable()) return true;
        std::unique_lock lk(mu_);
        const std::uint64_t want = posted_;
        return cv_.wait_for(lk, limit, [&] { return done_ >= want; });
    }

  private:
    void run() {
        pthread_setname_np(pthread_self(), "tavro-sound");
        std::unique_lock lk(mu_);
        for (;;) {
            cv_.wait(lk, [&] { return stop_ || next_; });
            // Tested before the slot, so a request still waiting at shutdown is dropped.
            if (stop_) {
                platform::sound_thread_done();
                return;
            }
            SoundRequest r = std::move(*next_);
            next_.reset();
            // Read under the same lock as the slot, so it is the number of the request just taken.
            const std::uint64_t seq = posted_;
            // Playing may read files or open the device; with the lock released, post does not
            // wait for that.
            lk.unlock();
            (void)run_guarded("tavro-sound", [&] { play_now(r.choice, r.path); });
            lk.lock();
            done_ = seq;
            // Wakes callers of settled, which share this condition variable with the worker.
            cv_.notify_all();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<SoundRequest> next_;
    std::uint64_t posted_ = 0, done_ = 0;
    bool stop_ = false;
    std::thread thread_;  // last: started once the rest is in place
};

SoundWorker& sound_worker() {
    static SoundWorker w;
    return w;
}

}  // namespace

void play_notification_sound(std::uint64_t choice, std::string_view custom_path) {
    // The path is copied because the caller's view may be gone by the time the worker reads it.
    sound_worker().post({choice, std::string(custom_path)});
}

bool sound_requests_settled(std::chrono::milliseconds limit) {
    return sound_worker().settled(limit);
}

}  // namespace tavro
