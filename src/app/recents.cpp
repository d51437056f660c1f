// The display order of the recent connections and the one text form of a peer ID. Name
// order uses the full Unicode lower-case mapping of the root locale (no Turkish rules), so
// every copy orders a list the same way whatever its language.
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "app/app.h"
#include "common/text.h"

namespace tavro::app {

std::string unicode_lower(std::string_view text) {
    if (text.empty()) return {};
    UErrorCode st = U_ZERO_ERROR;
    std::int32_t n16 = 0;
    u_strFromUTF8WithSub(nullptr, 0, &n16, text.data(), static_cast<std::int32_t>(text.size()),
                         0xFFFD, nullptr, &st);
    if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st)) return std::string(text);
    std::u16string src(static_cast<std::size_t>(n16), u'\0');
    st = U_ZERO_ERROR;
    u_strFromUTF8WithSub(src.data(), n16, nullptr, text.data(),
                         static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &st);
    if (U_FAILURE(st)) return std::string(text);
    std::u16string low(src.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        st = U_ZERO_ERROR;
        const std::int32_t n =
            u_strToLower(low.data(), static_cast<std::int32_t>(low.size()), src.data(),
                         static_cast<std::int32_t>(src.size()), "", &st);
        if (st == U_BUFFER_OVERFLOW_ERROR) {
            low.assign(static_cast<std::size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(st)) return std::string(text);
        low.resize(static_cast<std::size_t>(n));
        break;
    }
    std::string out;
    std::int32_t n8 = 0;
    st = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &n8, low.data(), static_cast<std::int32_t>(low.size()), &st);
    if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st)) return std::string(text);
    out.assign(static_cast<std::size_t>(n8), '\0');
    st = U_ZERO_ERROR;
    u_strToUTF8(out.data(), n8, nullptr, low.data(), static_cast<std::int32_t>(low.size()), &st);
    if (U_FAILURE(st)) return std::string(text);
    return out;
}

void order_recents(App& app) {
    const auto& r = app.recents;
    std::vector<std::size_t> order(r.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    switch (app.recents_sort) {
        case 0: {
            std::vector<std::string> keys;
            keys.reserve(r.size());
            for (const AppRecent& e : r) keys.push_back(unicode_lower(e.name));
            // std::string compares as unsigned bytes: UTF-8 byte order, a prefix first.
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
            break;
        }
        case 1:
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return r[a].id < r[b].id; });
            break;
        default:
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return static_cast<std::int64_t>(r[a].seen) < static_cast<std::int64_t>(r[b].seen);
            });
            break;
    }
    if (!app.recents_ascending) std::reverse(order.begin(), order.end());
    app.recents_order = std::move(order);
}

std::optional<std::uint32_t> parse_peer_id(std::string_view text) {
    const std::string digits = strip_unicode_space(text);  // the network thread's own rule
    if (digits.size() != 9) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

std::string format_peer_id(std::uint32_t id) {
    char d[16];
    std::snprintf(d, sizeof d, "%09u", id);
    const std::string s(d);
    const std::size_t n = s.size();
    // The last nine digits are the groups; a wider value keeps its extra digits in front.
    return s.substr(0, n - 6) + " " + s.substr(n - 6, 3) + " " + s.substr(n - 3);
}

}  // namespace tavro::app
