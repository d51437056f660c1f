// The release document's reader and the offer rules; no I/O but the one parse-failure line.
#include "app/update_release.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "app/texts.h"
#include "common/json.h"
#include "common/text.h"

namespace tavro {

namespace {

constexpr std::string_view kRecord = "struct ReleaseInfo";

// Yields an Error rather than a Result, so read_release_info can return it directly as its own
// failure.
Error bad_field(std::string_view field, std::string_view expected) {
    return err("invalid type for field `" + std::string(field) + "` in " + std::string(kRecord) +
               ", expected " + std::string(expected));
}

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One or more ASCII digits and nothing else, within 64 bits.
std::optional<std::uint64_t> read_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Both checks are needed: "3x" parses as 3 but stops before the end, and a value past 64 bits
    // sets `ec` instead of wrapping.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Of valid UTF-8, as the JSON reader leaves its strings.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted, so "ı" (C4 B1) adds one, not
    // two.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

Result<ReleaseInfo> read_release_info(std::string_view body) {
    // The order is shared: `fields`, `texts` and the required indexes 1 and 4 below all follow it,
    // so a moved or inserted name means changing them together.
    static constexpr std::array<std::string_view, 6> kNames{"available", "version", "size",
                                                            "sha256",    "file",    "released"};
    auto root = json::parse(body);
    if (!root) return err(root.error());
    // The shared field reader also takes an array form, which this document has not.
    if (!root->is_object()) return err("invalid type, expected " + std::string(kRecord));
    auto f = json::record_fields(*root, kNames, kRecord);
    if (!f) return err(f.error());
    const auto& fields = *f;
    for (std::size_t i : {1u, 4u})
        if (!fields[i])
            return err("missing field `" + std::string(kNames[i]) + "` in " + std::string(kRecord));

    ReleaseInfo r;
    // Without the key `available` stays false, and release_from_body then returns nothing.
    if (fields[0]) {
        auto b = json::as_bool(*fields[0]);
        if (!b) return bad_field("available", "a boolean");
        r.available = *b;
    }
    // Slot 0 is null because `available` is no string; the loop starts at 1 and never dereferences
    // it.
    std::string* texts[] = {nullptr, &r.version, &r.size, &r.sha256, &r.file, &r.released};
    for (std::size_t i = 1; i < kNames.size(); ++i) {
        if (!fields[i]) continue;
        auto s = json::as_string(*fields[i]);
        if (!s) return bad_field(kNames[i], "a string");
        *texts[i] = std::move(*s);
    }
    if (code_points(r.version) > kMaxVersionChars)
        return err("field `version` in " + std::string(kRecord) + " is longer than " +
                   std::to_string(kMaxVersionChars) + " characters: " + echo_excerpt(r.version));
    if (!is_release_path(r.file))
        return err("field `file` in " + std::string(kRecord) +
                   " is not a path on the web host: " + echo_excerpt(r.file));
    return r;
}

std::optional<ReleaseInfo> release_from_body(std::string_view body) {
    // Has to come before the reader, whose length limit counts characters by UTF-8 lead bytes.
    if (!is_valid_utf8(body)) return std::nullopt;
    auto r = read_release_info(body);
    if (!r) {
        std::fprintf(stderr, "update: release.json parse failed: %s\n", r.error().c_str());
        return std::nullopt;
    }
    // Tested only after a full read, so even an unavailable release needs a well-formed `version`
    // and `file`; unlike a parse failure it writes no line.
    if (!r->available) return std::nullopt;
    return std::move(r).value();
}

bool is_release_path(std::string_view file) {
    if (file.empty() || file[0] != '/') return false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const char c = file[i];
        // The view leaves out the literal's terminating zero, so a NUL byte in `file` is not found
        // and is refused.
        if (is_alnum(c) || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos)
            continue;
        // The bound keeps both digits inside the text: "/a%2" has i = 2 and size 4, so 4 < 4 fails
        // and the path is refused. In "/a%20" the skip plus the loop's own step passes all three
        // characters.
        if (c == '%' && i + 2 < file.size() && is_hex(file[i + 1]) && is_hex(file[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// Puts nothing between the parts: `file` must have passed is_release_path, whose leading "/" ends
// the host.
std::string release_link(std::string_view host, std::string_view file) {
    std::string link = "https://";
    link.append(host);
    link.append(file);
    return link;
}

std::optional<Version> parse_version(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    // Cut before splitting, so dots in a suffix make no segments: "1.2-rc.1" becomes 1.2.0, where
    // splitting first would give 1.0.1.
    if (auto cut = t.find_first_of("-+"); cut != std::string_view::npos) t = t.substr(0, cut);
    std::array<std::string_view, 3> seg{"0", "0", "0"};
    for (std::size_t i = 0; i < seg.size(); ++i) {
        const auto dot = t.find('.');
        seg[i] = t.substr(0, dot);
        if (dot == std::string_view::npos) break;
        t.remove_prefix(dot + 1);
    }
    auto major = read_number(trim_unicode_space(seg[0]));
    if (!major) return std::nullopt;
    return Version{*major, read_number(trim_unicode_space(seg[1])).value_or(0),
                   read_number(trim_unicode_space(seg[2])).value_or(0)};
}

// Empty text passes here; decide_check_result still refuses it, because parse_version finds no
// major number.
bool is_version_text(std::string_view text) {
    for (char c : text)
        if (!is_alnum(c) && c != '.' && c != '-' && c != '+' && c != '_') return false;
    return true;
}

CheckOutcome decide_check_result(const std::optional<ReleaseInfo>& result,
                                 std::string_view own_version, std::string_view skip_version,
                                 bool manual) {
    CheckOutcome out;
    if (!result) {
        if (manual) out.toast = UpdateToast{tx::kUpdateCheckFailed, 2, {}, std::nullopt};
        return out;
    }
    const auto theirs = parse_version(result->version);
    // Numbers are compared in the order major, minor, patch, so 0.10.0 beats 0.9.0, while
    // 0.5.0-beta equals 0.5.0 and is not offered. An own version that cannot be read counts as
    // 0.0.0. The character test is still needed, since parse_version trims blanks and drops
    // suffixes unchecked.
    const bool offered = theirs && *theirs > parse_version(own_version).value_or(Version{}) &&
                         result->version != skip_version && is_version_text(result->version);
    if (offered)
        out.offer = result;
    else if (manual)
        out.toast = UpdateToast{tx::kAlreadyLatest, 0, {}, std::nullopt};
    return out;
}

}  // namespace tavro
