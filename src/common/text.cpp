/*
 * Decodes and encodes UTF-8 one code point at a time, and builds trimming, shortening and quoting
 * on that. next_code_point() does the checking and moves `pos` by at least one byte even on
 * malformed input, which is what lets the loops around it end. Functions returning a string_view
 * point into the caller's text, which must outlive the result.
 */
#include "common/text.h"

#include <algorithm>

namespace tavro {

// `pos` must be below s.size(), because the lead byte is read before any length check.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const std::size_t n = s.size();
    const unsigned char c0 = b(pos);
    if (c0 < 0x80) {
        ++pos;
        return c0;
    }
    int len;
    char32_t cp, min;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could start only overlong forms, so
    // none of them is accepted as a lead byte.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        len = 2, cp = c0 & 0x1F, min = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        len = 3, cp = c0 & 0x0F, min = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        len = 4, cp = c0 & 0x07, min = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    // Checked before the loop, which reads up to pos + len - 1.
    if (pos + len > n) {
        ++pos;
        return std::nullopt;
    }
    for (int i = 1; i < len; ++i) {
        const unsigned char ci = b(pos + i);
        if ((ci & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 80 A6 goes from 0x2 to 0x80 to 0x2026.
        cp = (cp << 6) | (ci & 0x3F);
    }
    // `min` catches overlong forms: E0 80 80 decodes to 0, below 0x800. The upper bound is still
    // needed after an F4 lead, as F4 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += len;
    return cp;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!next_code_point(s, pos)) return false;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t p = start;
        auto cp = next_code_point(s, p);
        if (!cp || !is_unicode_space(*cp)) break;
        start = p;
    }
    // A space does not move `end`, but a later non-space moves it past that space, so inner spaces
    // stay: "a b " keeps its first three bytes.
    std::size_t end = start;  // end of the last non-space code point
    std::size_t p = start;
    while (p < s.size()) {
        auto cp = next_code_point(s, p);
        if (!cp || !is_unicode_space(*cp)) end = p;
    }
    return s.substr(start, end - start);
}

std::string_view cut_utf8(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    // s[cut] is the first byte dropped; while it is a continuation byte, the cut lies inside a
    // code point. For 61 E2 82 AC and a limit of 3, `cut` steps back to 1.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut);
}

std::string shorten_utf8(std::string_view s, std::size_t max_chars) {
    max_chars = std::max<std::size_t>(max_chars, 1);
    std::size_t pos = 0, chars = 0, keep = 0;
    while (pos < s.size()) {
        // `keep` is where code point number max_chars starts, leaving room for the ellipsis:
        // "abcd" with a limit of 3 gives "ab…".
        if (++chars == max_chars) keep = pos;
        if (chars > max_chars) return std::string(s.substr(0, keep)) + "\xE2\x80\xA6";
        next_code_point(s, pos);
    }
    return std::string(s);
}

std::string echo_excerpt(std::string_view s, std::size_t max_bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t next = pos;
        const auto cp = next_code_point(s, next);
        const auto c = static_cast<unsigned char>(s[pos]);
        std::string piece;
        if (!cp || *cp < 0x20 || *cp == 0x7f || c == '"' || c == '\\') {
            for (std::size_t k = pos; k < next; ++k) {
                const auto b = static_cast<unsigned char>(s[k]);
                piece += "\\x";
                piece += hex[b >> 4];
                piece += hex[b & 15];
            }
        } else {
            piece = s.substr(pos, next - pos);
        }
        // The -1 leaves out the opening quote. A piece goes in whole or not at all, and an escaped
        // byte counts as four.
        if (out.size() - 1 + piece.size() > max_bytes) break;
        out += piece;
        pos = next;
    }
    out += '"';
    if (pos < s.size()) out += "…";
    return out;
}

}  // namespace tavro
