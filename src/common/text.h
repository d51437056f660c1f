#pragma once
// Text helpers shared by every layer: strict UTF-8 and the Unicode White_Space set.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Decodes one code point at `pos` of well-formed or malformed input; advances `pos` by the
// bytes consumed. Returns nullopt (and advances by one) on a malformed sequence.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of `cp` (a scalar value) to `out`.
void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space property.
constexpr bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Removes leading and trailing White_Space code points from valid UTF-8.
std::string_view trim_unicode_space(std::string_view s);

// Cuts valid UTF-8 to at most `max_bytes`, never inside a code point.
std::string_view cut_utf8(std::string_view s, std::size_t max_bytes);

// At most `max_chars` code points of valid UTF-8 (1 or more): a longer text keeps the
// first max_chars - 1 and ends in "…".
std::string shorten_utf8(std::string_view s, std::size_t max_chars);

// Outside input quoted in an error text or a log line, in double quotes: '"', '\\', control
// characters and bytes that are not UTF-8 written as \xNN, at most `max_bytes` between the
// quotes (never cutting a code point or an escape), and "…" after them when it was cut.
std::string echo_excerpt(std::string_view s, std::size_t max_bytes = 32);

}  // namespace tavro
