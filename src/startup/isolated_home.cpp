#include "startup/isolated_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "store/migrate.h"

namespace fs = std::filesystem;

namespace tavro {

namespace {

// True for a directory (not a link to one) that this user owns, private to it.
bool own_private_dir(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<fs::path> make_isolated_home(const fs::path& real_home, const fs::path& temp_dir) {
    std::string tmpl =
        (temp_dir / ("tavro-iso-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return std::nullopt;
    const fs::path dir = tmpl;
    if (!own_private_dir(dir)) return std::nullopt;  // not ours: leave it alone
    std::error_code ec;
    if (!fs::create_directory(dir / "data", ec) || ec) {
        remove_isolated_home(dir);
        return std::nullopt;
    }
    const fs::path files[] = {"tavro.db", "identity.json",
                              fs::path("data") / std::string(kLegacySettingsName)};
    for (const fs::path& f : files) {
        const fs::path from = real_home / f;
        if (!fs::is_regular_file(fs::symlink_status(from, ec))) continue;
        fs::copy_file(from, dir / f, fs::copy_options::overwrite_existing, ec);  // ignored
    }
    return dir;
}

void remove_isolated_home(const fs::path& dir) {
    // A file made while the tree is being removed (a journal of a last store write, say)
    // leaves its directory not empty: try again a few times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!fs::exists(fs::symlink_status(dir, ec))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace tavro
