// The protected data-key blob: any bytes are opened under a fixed key and entropy, and
// only a blob sealed under both opens. The first byte picks what the rest is: 0, a blob
// as found in the store; any other, data that is sealed, opened again, and opened with
// one byte of the blob or of the entropy changed, or without entropy, which must fail.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/protect.h"

namespace {

constexpr tavro::Key32 kKey{7, 1, 4, 2, 8, 5, 7, 1};
constexpr std::array<std::uint8_t, 11> kEntropy{'t', 'a', 'v', 'r', 'o', '-',
                                                'f', 'u', 'z', 'z', '!'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] == 0) {
        auto opened = tavro::open_protected_blob(rest, kEntropy, kKey);
        if (opened &&
            (!tavro::protected_blob_well_formed(rest) || opened->size() + 41 != rest.size()))
            std::abort();
        return 0;
    }
    std::array<std::uint8_t, 24> nonce{};
    for (std::size_t i = 0; i < nonce.size() && i < rest.size(); ++i) nonce[i] = rest[i];
    auto blob = tavro::seal_protected_blob(rest, kEntropy, kKey, nonce);
    if (!tavro::protected_blob_well_formed(blob)) std::abort();
    auto opened = tavro::open_protected_blob(blob, kEntropy, kKey);
    if (!opened || !std::equal(opened->begin(), opened->end(), rest.begin(), rest.end()))
        std::abort();
    const std::size_t at = rest.empty() ? 0 : rest[0] % blob.size();
    auto damaged = blob;
    damaged[at] ^= 0x01;
    if (tavro::open_protected_blob(damaged, kEntropy, kKey)) std::abort();
    auto entropy = kEntropy;
    entropy[at % entropy.size()] ^= 0x20;
    if (tavro::open_protected_blob(blob, entropy, kKey)) std::abort();
    if (tavro::open_protected_blob(blob, {}, kKey)) std::abort();
    return 0;
}
