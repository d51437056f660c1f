// A custom notification sound file as the program reads it: the RIFF/WAVE header check,
// then, for a file that passes it, SDL's WAV reader and the conversion to the device's
// 16-bit mono samples. Whatever comes out is whole samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/notify_sound.h"
#include "platform/audio_sdl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    if (!tavro::is_wave_header(file.first(std::min<std::size_t>(size, 12)))) return 0;
    const auto pcm = tavro::platform::decode_wav(file);
    if (pcm.size() % 2 != 0) std::abort();
    return 0;
}
