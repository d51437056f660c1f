/*
 * Appends one diagnostic line per call to a file in the temporary directory, opening and closing
 * it each time, so no descriptor or state is kept between calls.
 */
#include "platform/icon_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "core/fatal.h"
#include "platform/temp_dir.h"

namespace tavro {

std::string taskbar_icon_log_path() {
    std::string dir = platform::temp_directory();
    if (dir.back() != '/') dir += '/';
    return dir + "tavro-taskbar-icon.log";
}

void taskbar_icon_log(std::string_view message) {
    const std::string path = taskbar_icon_log_path();
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file tested is the one written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    // Tested before the write, so one line may pass the limit.
    if (st.st_size > 1000000 && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return;
    }
    const long long secs = static_cast<long long>(::time(nullptr));
    const std::string line = fatal_log_line(secs, message);
    ssize_t w = ::write(fd, line.data(), line.size());
    (void)w;
    ::close(fd);
}

}  // namespace tavro
