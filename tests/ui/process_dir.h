#pragma once
// A directory of this test process alone (test processes run side by side), removed when
// the process ends. Made on first use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tavro::test {

inline std::filesystem::path process_dir(const std::string& prefix) {
    static const struct Dir {
        std::filesystem::path path;
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } dir{std::filesystem::path(::testing::TempDir()) / (prefix + std::to_string(::getpid()))};
    std::filesystem::create_directories(dir.path);
    return dir.path;
}

}  // namespace tavro::test
