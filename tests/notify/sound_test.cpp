// Notification sounds: the synthesised tones and their WAV images, and what reaches the
// sound device, captured with SDL's disk audio driver (the device's output stream written
// to a file in real time) and compared with the synthesised samples; and the caller never
// waits for a file or the device.
#include "app/notify_sound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <future>
#include <set>
#include <thread>

#include "helpers.h"
#include "platform/audio_sdl.h"

using namespace tavro;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}

std::vector<std::int16_t> samples_of(const std::vector<std::uint8_t>& wav) {
    std::vector<std::int16_t> s((wav.size() - kWavHeaderBytes) / 2);
    std::memcpy(s.data(), wav.data() + kWavHeaderBytes, s.size() * 2);
    return s;
}

std::vector<std::int16_t> tone(std::size_t i) {
    return samples_of(builtin_tones()[i]);
}

std::size_t first_nonzero(const std::vector<std::int16_t>& s, std::size_t from = 0) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] != 0) return i;
    return s.size();
}

// Where `want` starts in `got`, sample for sample; npos when it is not there whole.
std::size_t find_whole(const std::vector<std::int16_t>& got,
                       const std::vector<std::int16_t>& want) {
    const std::size_t lead = first_nonzero(want);
    for (std::size_t q = first_nonzero(got); q < got.size(); q = first_nonzero(got, q + 1)) {
        if (q < lead) continue;
        const std::size_t at = q - lead;
        if (at + want.size() > got.size()) return std::string::npos;
        if (std::equal(want.begin(), want.end(), got.begin() + std::ptrdiff_t(at))) return at;
    }
    return std::string::npos;
}

// A WAV image of any PCM layout, for files the player must convert.
std::string wav_file(int rate, int channels, int bits, const std::vector<std::uint8_t>& data) {
    std::string h = "RIFF";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h += char((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](std::uint16_t v) {
        h += char(v & 0xff);
        h += char(v >> 8);
    };
    u32(36 + std::uint32_t(data.size()));
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(std::uint16_t(channels));
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * channels * bits / 8));
    u16(std::uint16_t(channels * bits / 8));
    u16(std::uint16_t(bits));
    h += "data";
    u32(std::uint32_t(data.size()));
    h.append(data.begin(), data.end());
    return h;
}

class SoundOut : public ::testing::Test {
  protected:
    void SetUp() override {
        out_ = dir_.file("device.raw");
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
    }
    void TearDown() override {
        EXPECT_TRUE(sound_requests_settled(5s));
        platform::sound_close();
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }

    std::uintmax_t out_size() {
        std::error_code ec;
        const auto n = std::filesystem::file_size(out_, ec);
        return ec ? 0 : n;
    }

    // Waits until the device has played everything queued and a little silence after it,
    // closes it (which flushes the file) and returns what it played.
    std::vector<std::int16_t> captured() {
        EXPECT_TRUE(sound_requests_settled(5s));
        EXPECT_TRUE(test::eventually([] { return platform::sound_queued_bytes() == 0; }));
        const auto at_drain = out_size();
        EXPECT_TRUE(test::eventually([&] { return out_size() >= at_drain + 16384; }));
        platform::sound_close();
        const std::string raw = test::read_file(out_);
        std::vector<std::int16_t> s(raw.size() / 2);
        std::memcpy(s.data(), raw.data(), s.size() * 2);
        return s;
    }

    test::TempDir dir_;
    std::string out_;
};

}  // namespace

TEST(Tones, WavHeaderAndLengths) {
    const std::size_t lengths[] = {13230, 17199, 17199};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& w = builtin_tones()[i];
        const std::uint32_t n = std::uint32_t(lengths[i]);
        ASSERT_EQ(w.size(), kWavHeaderBytes + 2 * n);
        EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
        EXPECT_EQ(le32(w, 4), 36 + 2 * n);
        EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(w, 16), 16u);
        EXPECT_EQ(le16(w, 20), 1u);  // PCM
        EXPECT_EQ(le16(w, 22), 1u);  // mono
        EXPECT_EQ(le32(w, 24), 44100u);
        EXPECT_EQ(le32(w, 28), 88200u);
        EXPECT_EQ(le16(w, 32), 2u);
        EXPECT_EQ(le16(w, 34), 16u);
        EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
        EXPECT_EQ(le32(w, 40), 2 * n);
        // A short attack from silence, a peak near a quarter of full scale, a quiet end.
        const auto s = samples_of(w);
        EXPECT_EQ(s.front(), 0);
        const auto peak = *std::max_element(s.begin(), s.end());
        EXPECT_GT(peak, 5000);
        EXPECT_LE(peak, 8225);  // 0.251 of full scale
        EXPECT_LT(std::abs(s.back()), 50);
    }
    EXPECT_EQ(synth_tone_wav({}).size(), kWavHeaderBytes);
}

// What a custom file goes through before the device: the header check, then SDL's reader
// and the conversion to 16-bit mono at 44100 Hz.
TEST(Tones, CustomFilesAreCheckedAndDecodedApartFromTheDevice) {
    auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    struct Case {
        std::string_view head;
        bool wave;
    } cases[] = {{"RIFF\x10\0\0\0WAVE"sv, true},  {"RIFF\x10\0\0\0WAVEfmt "sv, true},
                 {"RIFX\x10\0\0\0WAVE"sv, false}, {"RIFF\x10\0\0\0AVI "sv, false},
                 {"RIFF\x10\0\0\0WAV"sv, false},  {""sv, false}};
    for (const Case& c : cases) EXPECT_EQ(is_wave_header(bytes(c.head)), c.wave) << c.head;

    // The device's own format comes back sample for sample.
    const auto& drop = builtin_tones()[0];
    const auto pcm = platform::decode_wav(drop);
    ASSERT_EQ(pcm.size(), drop.size() - kWavHeaderBytes);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), drop.begin() + kWavHeaderBytes));
    // 8-bit stereo at half the rate: twice the frames, one channel, two bytes a sample.
    const std::vector<std::uint8_t> data(2000, 0x90);
    const auto converted = platform::decode_wav(bytes(wav_file(22050, 2, 8, data)));
    EXPECT_NEAR(double(converted.size()), 2000.0 / 2 * 2 * 2, 64.0);
    // A data chunk that claims 4 GiB plays the samples the file holds.
    const std::vector<std::uint8_t> held(400, 0x21);
    std::string overlong = wav_file(44100, 1, 16, held);
    overlong.replace(40, 4, "\xf0\xff\xff\xff");
    EXPECT_EQ(platform::decode_wav(bytes(overlong)), held);
    // A file cut short in its header: nothing.
    const std::string cut = wav_file(44100, 1, 16, std::vector<std::uint8_t>(400, 1));
    EXPECT_TRUE(platform::decode_wav(bytes(cut.substr(0, 30))).empty());
}

TEST(Tones, DoubleToneSegmentsOverlap) {
    const Tone first{660, 660, 0, 170, 60}, second{880, 880, 160, 230, 70};
    const Tone both[] = {first, second};
    const auto a = samples_of(synth_tone_wav(std::span(&first, 1)));
    const auto b = samples_of(synth_tone_wav(std::span(&second, 1)));
    const auto ab = tone(1);
    EXPECT_EQ(samples_of(synth_tone_wav(both)), ab);
    ASSERT_EQ(ab.size(), 17199u);
    ASSERT_EQ(a.size(), 7497u);  // the first segment alone ends at sample 7497
    // Up to sample 7056 only the first segment sounds.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 7056, ab.begin()));
    EXPECT_EQ(first_nonzero(b), 7057u);  // starts at 7056 from silence (attack)
    // From 7497 on only the second does.
    EXPECT_TRUE(std::equal(b.begin() + 7497, b.end(), ab.begin() + 7497));
    // In between they add up.
    int differ = 0;
    for (std::size_t i = 7060; i < 7497; ++i) differ += ab[i] != b[i];
    EXPECT_GT(differ, 300);
}

TEST(Tones, BuiltOnceForConcurrentCallers) {
    std::set<const void*> seen;
    std::mutex mu;
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&] {
            const void* p = &builtin_tones();
            std::lock_guard lk(mu);
            seen.insert(p);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(SoundOut, ChoicesPlayTheirTones) {
    const std::string not_wav = dir_.file("notes.txt");
    test::write_file(not_wav, "this is not a sound, just twelve+ bytes");
    const std::string short_file = dir_.file("short.wav");
    test::write_file(short_file, "RIFF");
    struct Row {
        const char* name;
        std::uint64_t choice;
        std::string path;
        std::size_t tone;
    };
    const Row rows[] = {
        {"drop", 0, "", 0},
        {"double tone", 1, "", 1},
        {"soft", 2, "", 2},
        {"an unknown choice plays drop", 7, "", 0},
        {"custom file, empty path", 4, "", 0},
        {"custom file missing", 4, dir_.file("gone.wav"), 0},
        {"custom file not RIFF/WAVE", 4, not_wav, 0},
        {"custom file shorter than a header", 4, short_file, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(out_);
        play_notification_sound(r.choice, r.path);
        const auto got = captured();
        const auto want = tone(r.tone);
        const std::size_t at = find_whole(got, want);
        ASSERT_NE(at, std::string::npos);
        // Nothing else was played.
        EXPECT_EQ(first_nonzero(got), at + first_nonzero(want));
        EXPECT_EQ(first_nonzero(got, at + want.size()), got.size());
    }
}

TEST_F(SoundOut, CustomFilePlaysConverted) {
    // The program's own format plays sample for sample.
    const Tone t{440, 550, 0, 120, 50};
    const auto own = synth_tone_wav(std::span(&t, 1));
    const std::string same = dir_.file("same.wav");
    test::write_file(same, std::string(own.begin(), own.end()));
    play_notification_sound(4, same);
    auto got = captured();
    EXPECT_NE(find_whole(got, samples_of(own)), std::string::npos);

    // 8-bit stereo at 22050 Hz: converted to the device, about twice as many samples.
    std::vector<std::uint8_t> data;
    const int frames = 4410;  // 0.2 s
    for (int i = 0; i < frames; ++i) {
        const std::uint8_t v = (i / 25) % 2 ? 200 : 56;
        data.push_back(v);
        data.push_back(v);
    }
    const std::string other = dir_.file("other.wav");
    test::write_file(other, wav_file(22050, 2, 8, data));
    std::filesystem::remove(out_);
    play_notification_sound(4, other);
    got = captured();
    const std::size_t start = first_nonzero(got);
    std::size_t end = got.size();
    while (end > start && got[end - 1] == 0) --end;
    ASSERT_LT(start, got.size());
    EXPECT_NEAR(double(end - start), 2.0 * frames, 0.05 * frames);
}

TEST_F(SoundOut, DamagedWavIsSilent) {
    const std::string bad = dir_.file("bad.wav");
    test::write_file(bad, std::string("RIFF\x24\x10\x00\x00WAVE", 12) + std::string(64, '\x7f'));
    play_notification_sound(4, bad);
    EXPECT_TRUE(test::eventually([&] { return out_size() >= 16384; }));
    const auto got = captured();
    EXPECT_EQ(first_nonzero(got), got.size());
}

TEST_F(SoundOut, ANewSoundReplacesOneStillPlaying) {
    play_notification_sound(2, "");
    ASSERT_TRUE(sound_requests_settled(5s));
    const auto soft_bytes = tone(2).size() * 2;
    // Let the soft tone start, then drop in over it.
    ASSERT_TRUE(
        test::eventually([&] { return platform::sound_queued_bytes() < soft_bytes * 3 / 4; }));
    play_notification_sound(0, "");
    const auto got = captured();
    const auto drop = tone(0);
    const std::size_t at = find_whole(got, drop);
    ASSERT_NE(at, std::string::npos);
    const std::size_t soft_at = first_nonzero(got);
    EXPECT_LT(soft_at, at);
    EXPECT_LT(at - soft_at, tone(2).size());  // the soft tone did not play to its end
    EXPECT_EQ(find_whole(got, tone(2)), std::string::npos);
}

TEST_F(SoundOut, DesktopSoundGoesToTheDesktopPlayer) {
    test::TempDir bin;
    const std::string log = bin.file("args");
    test::fake_program(bin, "canberra-gtk-play", "echo \"$@\" > " + log);
    {
        test::PathGuard path(bin.path().string(), false);
        play_notification_sound(1, "");
        ASSERT_TRUE(sound_requests_settled(5s));
        ASSERT_GT(platform::sound_queued_bytes(), 0u);
        play_notification_sound(3, "");
        ASSERT_TRUE(sound_requests_settled(5s));
        EXPECT_EQ(platform::sound_queued_bytes(), 0u);  // the tone stopped
        ASSERT_TRUE(test::eventually([&] { return !test::read_file(log).empty(); }));
        EXPECT_EQ(test::read_file(log), std::string("-i ") + kDesktopMessageSound + "\n");
    }
    // No player installed: silent, and it returns.
    test::TempDir empty;
    test::PathGuard path(empty.path().string(), true);
    play_notification_sound(3, "");
    ASSERT_TRUE(sound_requests_settled(5s));
    EXPECT_EQ(platform::sound_queued_bytes(), 0u);
}

TEST_F(SoundOut, PlayingNeverWaitsForTheFile) {
    // A named pipe stands for a file that takes its time (a slow or network disk): opening
    // it waits until someone writes to it. The caller returns at once all the same; the
    // worker plays tone 0 once the pipe turns out to hold no WAV data.
    const std::string pipe = dir_.file("slow.wav");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto call = std::async(std::launch::async, [&] { play_notification_sound(4, pipe); });
    const bool returned = call.wait_for(2s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "play_notification_sound waited for the file";
    {
        // The reader is waiting in its open: this one does not block, and closing it
        // without a header lets the reader go on.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "not a wave", 10), 10);
        ::close(fd);
    }
    call.get();
    const auto got = captured();
    EXPECT_NE(find_whole(got, tone(0)), std::string::npos);
}
