/*
 * Draws random bytes in blocks of 16 and turns them into six evenly spread digits, starting over
 * when the result equals the fixed open-mode password.
 */
#include "net/one_time_password.h"

#include <array>

#include "common/crypto.h"
#include "core/fatal.h"
#include "proto/src/pairing.h"

namespace tavro {

std::string one_time_password_from(const RandomFill& fill) {
    for (;;) {
        std::string text;
        text.reserve(7);
        int digits = 0;
        while (digits < 6) {
            std::array<std::uint8_t, 16> bytes{};
            if (!fill(bytes)) fatal_stop("os rng");
            for (const std::uint8_t b : bytes) {
                // 250..255 would favour the digits 0..5.
                if (b >= 250 || digits == 6) continue;
                // Reached with three digits written, just before the fourth, so the dash lands at
                // index 3.
                if (digits == 3) text += '-';
                text += static_cast<char>('0' + b % 10);
                ++digits;
            }
            wipe(bytes);
        }
        // Compared without the dash: "123-456" is checked as "123456".
        if (text.substr(0, 3) + text.substr(4) != proto::kOpenModePassword) return text;
    }
}

std::string new_one_time_password() {
    return one_time_password_from([](std::span<std::uint8_t> out) { return os_random(out); });
}

}  // namespace tavro
