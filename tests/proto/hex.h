/*
 * Converts between hex text and bytes, so that tests can write keys and messages as readable text
 * and compare results the same way.
 */
#pragma once
#include <string>
#include <string_view>

#include "common/crypto.h"

namespace tavro::test {

// Spaces between pairs are skipped and an odd last digit is dropped: "4a f" gives the single byte
// 0x4a.
inline Bytes unhex(std::string_view h) {
    Bytes out;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return c - 'A' + 10;
    };
    for (std::size_t i = 0; i + 1 < h.size();) {
        if (h[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(nib(h[i]) * 16 + nib(h[i + 1])));
        i += 2;
    }
    return out;
}

inline std::string hex(std::span<const std::uint8_t> b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (auto x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

}  // namespace tavro::test
