// Grouping and cursor rules over code points; number formatting without the locale.
#include "ui/widgets/digits.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/text.h"

namespace tavro::ui {

namespace {

// Formats numbers and digit fields by rebuilding the whole string from its digits, without the
// locale. Field edits go through grouped_digits_insert: it counts the digits before the cursor,
// regroups with group_digits and finds the place again with cursor_after_digits. Cursor positions
// are code point indexes, not bytes, which is why text is decoded first; a failed read counts as
// one U+FFFD. No state is kept between calls, so the caller passes in the text from before and
// after the edit.
std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto c = next_code_point(s, pos);
        out.push_back(c ? *c : U'\uFFFD');
    }
    return out;
}

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

std::size_t digit_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += c >= '0' && c <= '9';
    return n;
}

std::size_t cp_count(std::string_view s) {
    return decode(s).size();
}

}  // namespace

std::string digits_only(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

std::string group_digits(std::string_view text, std::size_t limit, char32_t sep) {
    std::string out;
    std::size_t i = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        // The limit is tested before the separator is added, so none is left at the end: "1234567"
        // with limit 6 and '-' gives "123-456".
        if (i == limit) break;
        if (i > 0 && i % 3 == 0) append_utf8(out, sep);
        out += c;
        ++i;
    }
    return out;
}

std::size_t cursor_after_digits(std::string_view text, std::size_t n) {
    const auto cps = decode(text);
    if (n == 0 || cps.empty()) return 0;
    std::size_t seen = 0;
    // The place is right behind the nth digit, before any separator: in "123 456" n = 3 gives 3
    // and n = 4 gives 5. Too large an n falls through to the end.
    for (std::size_t i = 0; i < cps.size(); ++i)
        if (is_digit(cps[i]) && ++seen == n) return i + 1;
    return cps.size();
}

std::pair<std::string, std::size_t> grouped_digits_insert(std::string_view before,
                                                          std::string_view after,
                                                          std::size_t cursor, bool forward,
                                                          std::size_t limit, char32_t sep) {
    const auto acps = decode(after);
    cursor = std::min(cursor, acps.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < cursor; ++i) k += is_digit(acps[i]);
    const std::string da = digits_only(after);
    // Backspacing the space of "123 456" leaves "123456" with k = 3; kk = 2 then removes the 3,
    // giving "124 56" with the cursor at 2. Forward delete uses kk = 3 and removes the 4.
    if (acps.size() < cp_count(before) && digits_only(before) == da) {
        // Only separators went: the key meant the digit beside the one removed.
        const long long kk = forward ? static_cast<long long>(k) : static_cast<long long>(k) - 1;
        if (kk >= 0 && kk < static_cast<long long>(da.size())) {
            std::string rest = da;
            rest.erase(static_cast<std::size_t>(kk), 1);
            std::string g = group_digits(rest, limit, sep);
            const std::size_t c = cursor_after_digits(g, static_cast<std::size_t>(kk));
            return {std::move(g), c};
        }
    }
    std::string g = group_digits(after, limit, sep);
    const std::size_t j = digit_count(g);
    // A cursor at the end stays at the end; elsewhere it keeps its digit count, so typing 9 after
    // the 3 of "123 456" gives "123 945 6" and cursor 5.
    const std::size_t c = cursor < acps.size() && k < j ? cursor_after_digits(g, k) : cp_count(g);
    return {std::move(g), c};
}

std::string id_field_format(std::string_view text) {
    return group_digits(text, 9, U' ');
}
std::string code_field_format(std::string_view text) {
    return group_digits(text, 6, U'-');
}
std::pair<std::string, std::size_t> id_field_insert(std::string_view before, std::string_view after,
                                                    std::size_t cursor, bool forward) {
    return grouped_digits_insert(before, after, cursor, forward, 9, U' ');
}
std::pair<std::string, std::size_t> code_field_insert(std::string_view before,
                                                      std::string_view after, std::size_t cursor,
                                                      bool forward) {
    return grouped_digits_insert(before, after, cursor, forward, 6, U'-');
}

std::string format_byte_size(std::uint64_t n) {
    char buf[64];
    if (n < 1024) {
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, n);
        return std::string(buf, p) + " B";
    }
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(n) / 1024.0;
    int u = 0;
    // Stopping at u = 3 keeps the index inside kUnits, so larger sizes stay in TB; 1536 gives "1,5
    // KB".
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    // One decimal, nearest to the exact double, ties to even.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    std::string s(buf, p);
    for (char& c : s)
        if (c == '.') c = ',';
    return s + " " + kUnits[u];
}

std::string format_thousands(std::uint64_t n) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, n);
    const std::string d(buf, p);
    std::string out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        // Groups count from the right: with seven digits, 6 and 3 remain at i = 1 and 4, giving
        // "1.234.567".
        if (i > 0 && (d.size() - i) % 3 == 0) out += '.';
        out += d[i];
    }
    return out;
}

std::string grouped_peer_id(std::uint32_t id) {
    char buf[16];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, id);
    std::string d(buf, p);
    // 1234567 becomes "001 234 567"; a ten-digit id is not padded and ends in a group of one.
    if (d.size() < 9) d.insert(0, 9 - d.size(), '0');
    std::string out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i > 0 && i % 3 == 0) out += ' ';
        out += d[i];
    }
    return out;
}

std::string peer_label(std::string_view name, std::uint32_t id) {
    std::string g = grouped_peer_id(id);
    // Trimming only decides whether the name is blank; the label keeps it as given. Invalid UTF-8
    // is not trimmed.
    const std::string_view trimmed = is_valid_utf8(name) ? trim_unicode_space(name) : name;
    if (trimmed.empty() || name == g) return g;
    std::string out(name);
    out += " \xC2\xB7 ";  // U+00B7
    out += g;
    return out;
}

}  // namespace tavro::ui
