// Sealing against libsodium's raw AEAD on the same 1 MiB buffer (target: within 10%),
// and the Frame codec against a memcpy of the same tile bytes (target: within 3x).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstring>

#include "proto/src/peer_msg.h"
#include "proto/src/seal.h"

namespace {

using namespace tavro;
using namespace tavro::proto;

// Times sealing, opening, encoding and decoding, each beside a bare library call that handles the
// same payload. Both sides of a comparison report the same number of bytes per pass, so the ratio
// of their rates is the overhead. Keys, plaintext and the frames to be opened or decoded are
// prepared before the timed loops. BM_RawAeadOpen decrypts a frame made by seal_frame, so it
// depends on the byte layout of that frame.
constexpr std::size_t kMiB = 1 << 20;
// Largest plaintext that still seals into one relay message.
constexpr std::size_t kSealSize = kMaxPeerMsgSize;

// A repeatable pattern that wraps at 256: the first bytes are 7, 138 and 13 (269 - 256). As 131 is
// odd, all 256 values occur before it repeats.
Bytes filled(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return b;
}

// Both ends build their key from here, so what tx seals rx can open.
Key32 bench_key() {
    Key32 k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
    return k;
}

void BM_SealFrame(benchmark::State& st) {
    const Bytes plain = filled(kSealSize);
    SealKey key(bench_key(), 7);
    for (auto _ : st) {
        auto f = seal_frame(key, plain);
        benchmark::DoNotOptimize(f);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * plain.size()));
}
BENCHMARK(BM_SealFrame);

void BM_RawAeadSeal(benchmark::State& st) {
    const Bytes plain = filled(kSealSize);
    const Key32 key = bench_key();
    // The number 7 given to SealKey in the other benchmarks, as four big-endian bytes.
    const std::uint8_t aad[4] = {0, 0, 0, 7};
    std::uint8_t nonce[12] = {};
    // Room for the 16-byte Poly1305 tag, which is written right behind the ciphertext.
    Bytes out(plain.size() + 16);
    for (auto _ : st) {
        crypto_aead_chacha20poly1305_ietf_encrypt_detached(out.data(), out.data() + plain.size(),
                                                           nullptr, plain.data(), plain.size(), aad,
                                                           4, nullptr, nonce, key.data());
        benchmark::DoNotOptimize(out.data());
        ++nonce[11];
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * plain.size()));
}
BENCHMARK(BM_RawAeadSeal);

void BM_OpenFrame(benchmark::State& st) {
    const Bytes plain = filled(kSealSize);
    SealKey tx(bench_key(), 7);
    const Bytes frame = *seal_frame(tx, plain);
    SealKey rx(bench_key(), 7);
    for (auto _ : st) {
        // The same frame is opened on every pass, so the counter has to go back to the value that
        // frame was sealed with.
        rx.counter = 0;
        auto p = open_frame(rx, frame);
        benchmark::DoNotOptimize(p);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * plain.size()));
}
BENCHMARK(BM_OpenFrame);

void BM_RawAeadOpen(benchmark::State& st) {
    const Bytes plain = filled(kSealSize);
    SealKey tx(bench_key(), 7);
    const Bytes frame = *seal_frame(tx, plain);
    const Key32 key = bench_key();
    const std::uint8_t aad[4] = {0, 0, 0, 7};
    const std::uint8_t nonce[12] = {};
    Bytes out(plain.size());
    // Skips the 9 bytes that seal_frame puts before the ciphertext; the tag follows the ciphertext
    // directly. A change to the frame header must be repeated here.
    const std::uint8_t* ct = frame.data() + 9;
    for (auto _ : st) {
        int r = crypto_aead_chacha20poly1305_ietf_decrypt_detached(
            out.data(), nullptr, ct, plain.size(), ct + plain.size(), aad, 4, nonce, key.data());
        benchmark::DoNotOptimize(r);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * plain.size()));
}
BENCHMARK(BM_RawAeadOpen);

// 255 tiles of 4 KiB: about 1 MiB of JPEG bytes, the largest frame that still fits.
peer::Frame big_frame() {
    peer::Frame f{1, 3840, 2160, {}};
    const Bytes jpeg = filled(4096);
    // Rows of 60 tiles fill the width, as 60 * 64 = 3840: tile 61 lies at x = 64, y = 64 and the
    // last, 254, at x = 896, y = 256.
    for (std::uint16_t i = 0; i < 255; ++i)
        f.tiles.push_back(Tile{static_cast<std::uint16_t>(i % 60 * 64),
                               static_cast<std::uint16_t>(i / 60 * 64), 64, 64, jpeg});
    return f;
}
// Must match the tile count and size in big_frame(). It comes to 1,044,480 bytes, 4096 short of 1
// MiB, which leaves room for the headers.
constexpr std::size_t kTileBytes = 255 * 4096;

void BM_FrameEncode(benchmark::State& st) {
    const PeerMsg m = big_frame();
    for (auto _ : st) {
        auto b = encode_peer_msg(m);
        benchmark::DoNotOptimize(b);
    }
    // Only tile bytes are counted, without headers, to match what BM_MemcpyTiles copies.
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kTileBytes));
}
BENCHMARK(BM_FrameEncode);

void BM_FrameDecode(benchmark::State& st) {
    const Bytes b = *encode_peer_msg(big_frame());
    for (auto _ : st) {
        auto m = decode_peer_msg(b);
        benchmark::DoNotOptimize(m);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kTileBytes));
}
BENCHMARK(BM_FrameDecode);

void BM_MemcpyTiles(benchmark::State& st) {
    const Bytes src = filled(kTileBytes);
    for (auto _ : st) {
        // Made anew on each pass because the codec also returns a new result each time, so both
        // sides pay for allocation.
        Bytes dst(src.size());
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kTileBytes));
}
BENCHMARK(BM_MemcpyTiles);

}  // namespace

BENCHMARK_MAIN();
