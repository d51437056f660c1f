#pragma once
// The notification sound output: one SDL2 audio device, 44100 Hz, signed 16-bit, mono,
// opened on first use. Every call replaces whatever is still playing and returns at once;
// the device plays the queued samples in the background.
#include <cstdint>
#include <span>
#include <string>

namespace tavro::platform {

inline constexpr int kSoundRate = 44100;

// Plays mono samples at kSoundRate. False when no audio device could be opened.
bool sound_play_samples(std::span<const std::int16_t> samples);

// Loads a WAV file through SDL and plays it converted to the device's format. The sound
// still playing stops either way; false (silence) when the file cannot be read or
// converted or no device could be opened.
bool sound_play_wav_file(const std::string& path);

// Stops the sound still playing, if any; opens nothing.
void sound_stop();

// Bytes still waiting to be played (0 when no device is open).
std::uint32_t sound_queued_bytes();

// Closes the device and SDL's audio part; the next play opens them again (and reads
// SDL's audio environment again).
void sound_close();

}  // namespace tavro::platform
