// One read of the executable's link, with the errno kept for the caller's report.
#include "core/self_exe.h"

#include <unistd.h>

#include <cerrno>

namespace tavro {

SelfExePath self_exe_path() {
    char buf[4096];
    const ssize_t n = ::readlink(kSelfExeLink, buf, sizeof buf - 1);
    if (n < 0) return {{}, errno};
    if (n == 0) return {{}, ENOENT};
    return {std::string(buf, static_cast<std::size_t>(n)), 0};
}

}  // namespace tavro
