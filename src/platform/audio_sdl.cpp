// SDL2's queue interface rather than a callback: replacing a sound is clearing the queue
// and queueing the new samples, with no buffer shared with SDL's audio thread.
#include "platform/audio_sdl.h"

#include <SDL.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace tavro::platform {

namespace {

struct Output {
    std::mutex mu;
    SDL_AudioDeviceID dev = 0;
    bool tried = false;  // a failed open is not retried until sound_close

    ~Output() { close_locked(); }

    bool open_locked() {
        if (dev) return true;
        if (tried) return false;
        tried = true;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = kSoundRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        // No allowed changes: SDL converts to whatever the hardware takes.
        dev = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!dev) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        SDL_PauseAudioDevice(dev, 0);
        return true;
    }

    void close_locked() {
        if (dev) {
            SDL_CloseAudioDevice(dev);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            dev = 0;
        }
        tried = false;
    }

    bool play_locked(const void* data, std::size_t bytes) {
        if (!open_locked()) return false;
        SDL_ClearQueuedAudio(dev);
        if (bytes == 0) return true;
        if (bytes > static_cast<std::size_t>(std::numeric_limits<Uint32>::max())) return false;
        return SDL_QueueAudio(dev, data, static_cast<Uint32>(bytes)) == 0;
    }
};

Output& output() {
    static Output o;
    return o;
}

// The WAV image's samples as 16-bit mono at kSoundRate; empty when SDL cannot read it.
// Takes (and closes) the source.
std::vector<std::uint8_t> load_converted(SDL_RWops* source) {
    SDL_AudioSpec spec{};
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV_RW(source, 1, &spec, &buf, &len)) return {};
    std::vector<std::uint8_t> out;
    SDL_AudioCVT cvt;
    const int rc =
        SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 1, kSoundRate);
    if (rc == 0) {
        out.assign(buf, buf + len);
    } else if (rc > 0 && cvt.len_mult > 0 &&
               len <= static_cast<Uint32>(std::numeric_limits<int>::max() / cvt.len_mult)) {
        out.resize(static_cast<std::size_t>(len) * cvt.len_mult);
        std::copy(buf, buf + len, out.begin());
        cvt.buf = out.data();
        cvt.len = static_cast<int>(len);
        if (SDL_ConvertAudio(&cvt) == 0)
            out.resize(static_cast<std::size_t>(cvt.len_cvt));
        else
            out.clear();
    }
    SDL_FreeWAV(buf);
    out.resize(out.size() & ~std::size_t{1});  // whole samples only
    return out;
}

// SDL takes a chunk's stated length at its word and reserves that much before it reads:
// 4 GiB for a damaged file of a hundred bytes. No chunk holds more than the bytes after its
// header, so the first one that claims more is cut to them, in a copy; SDL reads the same
// bytes either way. Nothing when every chunk fits.
std::optional<std::vector<std::uint8_t>> with_chunks_fitted(std::span<const std::uint8_t> image) {
    std::size_t at = 12;  // after "RIFF", its size and "WAVE"
    while (at + 8 <= image.size()) {
        const std::size_t left = image.size() - at - 8;
        const std::uint8_t* n = image.data() + at + 4;
        const std::uint32_t stated =
            n[0] | (n[1] << 8) | (n[2] << 16) | (std::uint32_t{n[3]} << 24);
        if (stated > left) {
            std::vector<std::uint8_t> fitted(image.begin(), image.end());
            for (int i = 0; i < 4; ++i)
                fitted[at + 4 + i] = static_cast<std::uint8_t>((left >> (8 * i)) & 0xff);
            return fitted;
        }
        at += 8 + std::size_t{stated} + (stated & 1);  // chunks are padded to even lengths
    }
    return std::nullopt;
}

std::vector<std::uint8_t> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

bool sound_play_samples(std::span<const std::int16_t> samples) {
    auto& o = output();
    std::lock_guard lk(o.mu);
    return o.play_locked(samples.data(), samples.size_bytes());
}

bool sound_play_wav_file(const std::string& path) {
    auto& o = output();
    std::lock_guard lk(o.mu);
    if (!o.open_locked()) return false;
    SDL_ClearQueuedAudio(o.dev);
    const auto pcm = decode_wav(read_whole(path));
    if (pcm.empty()) return false;
    return o.play_locked(pcm.data(), pcm.size());
}

std::vector<std::uint8_t> decode_wav(std::span<const std::uint8_t> image) {
    if (image.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const auto fitted = with_chunks_fitted(image);
    if (fitted) image = *fitted;
    return load_converted(SDL_RWFromConstMem(image.data(), static_cast<int>(image.size())));
}

void sound_stop() {
    auto& o = output();
    std::lock_guard lk(o.mu);
    if (o.dev) SDL_ClearQueuedAudio(o.dev);
}

std::uint32_t sound_queued_bytes() {
    auto& o = output();
    std::lock_guard lk(o.mu);
    return o.dev ? SDL_GetQueuedAudioSize(o.dev) : 0;
}

void sound_thread_done() {
    SDL_TLSCleanup();
}

void sound_close() {
    auto& o = output();
    std::lock_guard lk(o.mu);
    o.close_locked();
}

}  // namespace tavro::platform
