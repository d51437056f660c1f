#pragma once
// Shared by the sound and helper-program tests: a private temporary directory, fake
// programs put first on PATH for one test, and bounded waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tavro::test {

template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return f();
}

// A directory of this test alone, removed at the end.
class TempDir {
  public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("tavro_notify_" + std::to_string(::getpid()) + "_" +
                 (info ? std::string(info->name()) : std::string("x")));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Writes an executable shell script named `name` into `dir`.
inline void fake_program(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
}

// PATH for one test: `first` before the system directories (or alone), restored after.
class PathGuard {
  public:
    PathGuard(const std::string& first, bool alone) {
        const char* old = std::getenv("PATH");
        old_ = old ? old : "";
        const std::string v = alone ? first : first + ":/usr/bin:/bin";
        ::setenv("PATH", v.c_str(), 1);
    }
    ~PathGuard() { ::setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

}  // namespace tavro::test
