#pragma once
// Notification sounds: the three tones the program synthesises itself, the desktop's own
// message sound, or a WAV file of the user's, played for an unseen chat message and by
// the Settings page's "Listen" button. The tones are built once per process as in-memory
// WAV images; playing returns at once and replaces a sound still playing. Everything
// slow (reading and converting a file, opening the audio device, starting the desktop's
// player) happens on the worker thread "tavro-sound", never on the caller's.
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The setting `sound_choice`; any other stored value plays as Drop.
enum class SoundChoice : std::uint64_t {
    Drop = 0,
    DoubleTone = 1,
    Soft = 2,
    WindowsDefault = 3,  // the desktop's own message sound (canberra-gtk-play)
    CustomFile = 4,
};

// One synthesised segment.
struct Tone {
    float start_hz;
    float end_hz;
    float start_ms;
    float duration_ms;
    float decay_ms;
};

inline constexpr std::size_t kWavHeaderBytes = 44;
// The freedesktop sound-theme event played for the desktop's own sound.
inline constexpr const char* kDesktopMessageSound = "message-new-instant";

// True when the bytes (a file's first 12 or more) begin with a RIFF/WAVE header: a custom
// sound file that does not is never handed to the decoder.
bool is_wave_header(std::span<const std::uint8_t> head);

// A 16-bit mono 44100 Hz WAV image of the segments summed.
std::vector<std::uint8_t> synth_tone_wav(std::span<const Tone> segments);

// The WAV images of tones 0, 1 and 2, built on first use by whichever caller comes first.
const std::array<std::vector<std::uint8_t>, 3>& builtin_tones();

// Asks for the sound of `choice` (with `custom_path` for CustomFile) and returns at once.
// A custom file that is not RIFF/WAVE plays tone 0; one that is but cannot be decoded
// stays silent, as does the desktop sound when no player is installed. Of requests made
// faster than the worker carries them out only the newest is played.
void play_notification_sound(std::uint64_t choice, std::string_view custom_path);

// Waits at most `limit` until every sound asked for so far has been handed to the device
// (or found silent); false when the worker is still busy then.
bool sound_requests_settled(std::chrono::milliseconds limit);

}  // namespace tavro
