#pragma once
// The notification sound output: one SDL2 audio device, 44100 Hz, signed 16-bit, mono,
// opened on first use. Every call replaces whatever is still playing and returns at once;
// the device plays the queued samples in the background.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavro::platform {

inline constexpr int kSoundRate = 44100;

// Plays mono samples at kSoundRate. False when no audio device could be opened.
bool sound_play_samples(std::span<const std::int16_t> samples);

// Reads a WAV file, decodes it as decode_wav does and plays it. The sound still playing
// stops either way; false (silence) when the file cannot be read or converted or no device
// could be opened.
bool sound_play_wav_file(const std::string& path);

// The samples of a WAV image as sound_play_wav_file plays them, read by SDL and converted
// to 16-bit mono at kSoundRate, native byte order; empty when SDL cannot read or convert
// it. A chunk that claims more bytes than the image holds is read as far as it goes.
// Opens nothing.
std::vector<std::uint8_t> decode_wav(std::span<const std::uint8_t> image);

// Stops the sound still playing, if any; opens nothing.
void sound_stop();

// Bytes still waiting to be played (0 when no device is open).
std::uint32_t sound_queued_bytes();

// Frees what SDL keeps for the calling thread (its error text among it); a thread of ours
// that played sounds calls this as it ends, as SDL frees it only for threads it made.
void sound_thread_done();

// Closes the device and SDL's audio part; the next play opens them again (and reads
// SDL's audio environment again).
void sound_close();

}  // namespace tavro::platform
