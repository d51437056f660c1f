// The two steps that turn a received Hello name into the name shown to the user.
#include <unicode/uchar.h>

#include "common/text.h"
#include "net/session.h"

namespace tavro {

namespace {

constexpr bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}
// Characters that are not seen but change how a shown name reads: every format character
// (direction marks, embeddings and isolates, zero-width joiners and spaces, the byte-order
// mark) and the line and paragraph separators.
bool is_hidden_layout(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

// Keeps at most 64 characters that `keep` accepts; malformed bytes are dropped too.
template <class Keep>
std::string filter_name(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size() < 256 ? text.size() : 256);
    std::size_t pos = 0, kept = 0;
    while (pos < text.size() && kept < 64) {
        const auto cp = next_code_point(text, pos);
        if (!cp || !keep(*cp)) continue;
        append_utf8(out, *cp);
        ++kept;
    }
    return out;
}

}  // namespace

std::pair<std::string, std::uint8_t> split_name_flags(std::string_view name) {
    const auto pos = name.rfind('\x01');
    if (pos != std::string_view::npos && pos + 2 == name.size()) {
        const auto c = static_cast<unsigned char>(name[pos + 1]);
        if (c >= 0x10 && c <= 0x1F)
            return {std::string(name.substr(0, pos)), static_cast<std::uint8_t>(c - 0x10)};
    }
    return {std::string(name), 0};
}

std::string sanitize_peer_name(std::string_view text) {
    const std::string kept =
        filter_name(text, [](char32_t c) { return !is_control(c) && !is_hidden_layout(c); });
    const std::string_view trimmed = trim_unicode_space(kept);
    return trimmed.empty() ? std::string(1, '?') : std::string(trimmed);
}

}  // namespace tavro
