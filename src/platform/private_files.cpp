/*
 * Walks a path from its start, making each missing directory, and words errno values for messages.
 */
#include "platform/private_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tavro {

bool make_private_dirs(const std::filesystem::path& dir) {
    std::filesystem::path cur;
    for (const auto& part : dir) {
        cur /= part;
        // The root needs no mkdir, and a trailing slash yields an empty part.
        if (part.empty() || part == cur.root_path()) continue;
        if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace tavro
