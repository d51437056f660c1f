#pragma once
// The release document and the rules around it, as pure code: the strict reader, version
// numbers, which result becomes an offer and which toast a check made by hand shows. The
// threads that fetch it live in update_check.h; the App only applies the outcome.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tavro {

inline constexpr std::string_view kOwnVersion = "0.5.0";
inline constexpr std::string_view kReleasePath = "/download/release.json";
inline constexpr std::size_t kMaxReleaseBytes = 1048576;
// A version text names the downloaded file and stands in the banner's one row: a longer
// one refuses the document.
inline constexpr std::size_t kMaxVersionChars = 32;

// "/download/release.json". `version` and `file` are required; `file` is a path on the web
// host (the reader refuses anything else, so it can never name another host).
struct ReleaseInfo {
    bool available = false;
    std::string version;
    std::string size;      // display text
    std::string sha256;    // hexadecimal digest of the release file
    std::string file;      // request path of the release file, begins with "/"
    std::string released;  // display text
    bool operator==(const ReleaseInfo&) const = default;
};

// One JSON object and nothing but JSON white space around it; keys matched exactly, unknown
// keys skipped whatever their value, a repeated key, null or another type refused, and so
// are a version longer than kMaxVersionChars and a file that is no release path.
Result<ReleaseInfo> read_release_info(std::string_view body);

// From a fetched body to the check's result: nothing for a body that is not UTF-8 or not a
// release document (that one also writes "update: release.json parse failed: {}" to
// standard error), and for `available` false.
std::optional<ReleaseInfo> release_from_body(std::string_view body);

// A path that begins with "/" and holds only RFC 3986 path characters (unreserved,
// sub-delims, ':', '@', '/', and '%' with two hex digits): no query, fragment, backslash,
// blank or anything that could end the host part of a link.
bool is_release_path(std::string_view file);

// The browser link of a release file: "https://" + host + file.
std::string release_link(std::string_view host, std::string_view file);

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};

// "1.2.3-beta" → 1.2.3, "1.2" → 1.2.0, "1.x.3" → 1.0.3; nothing when the major number is
// not a number.
std::optional<Version> parse_version(std::string_view text);

// Only ASCII letters, digits and ". - + _": the version names the downloaded file.
bool is_version_text(std::string_view text);

// A toast for the App to push: Texts entry `text` in the current language, then one space
// and `detail` when that is not empty; `kind` 0 accent, 2 warn, 3 danger; `action` the
// Texts entry of its action label.
struct UpdateToast {
    std::size_t text = 0;
    std::uint8_t kind = 0;
    std::string detail;
    std::optional<std::size_t> action;
    bool operator==(const UpdateToast&) const = default;
};

// What taking a check's result does: an offer replaces `update_offer`, a toast is pushed.
struct CheckOutcome {
    std::optional<ReleaseInfo> offer;
    std::optional<UpdateToast> toast;
    bool operator==(const CheckOutcome&) const = default;
};

// A release is offered when its version reads as newer than `own_version`, is not the
// skipped one (exact text) and is of the allowed characters. Only a check made by hand
// shows a toast: entry 222 (kind 0) for a release not offered, 223 (kind 2) for no result.
CheckOutcome decide_check_result(const std::optional<ReleaseInfo>& result,
                                 std::string_view own_version, std::string_view skip_version,
                                 bool manual);

}  // namespace tavro
