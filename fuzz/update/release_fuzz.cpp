// The release document reader and the version rules over arbitrary bytes: whatever is
// read names a path on the web host, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/update_release.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto r = tavro::read_release_info(text)) {
        // Nothing in `file` can end the host part of "https://" + host + file.
        const std::string_view f = r->file;
        if (f.empty() || f[0] != '/') std::abort();
        for (unsigned char c : f)
            if (c <= 0x20 || c >= 0x7f ||
                std::string_view("?#\\\"<>[]^`{|}").find(c) != std::string_view::npos)
                std::abort();
        (void)tavro::decide_check_result(*r, tavro::kOwnVersion, "", true);
    }
    (void)tavro::parse_version(text);
    (void)tavro::is_version_text(text);
    return 0;
}
