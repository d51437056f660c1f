#pragma once
// Temporary directories with a private protection key, and small SQLite helpers for
// preparing and inspecting database files from the outside.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::test {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tavro-store-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Gives every test its own directory tree, with the master key outside the data directory.
class StoreTest : public ::testing::Test {
  public:
    void SetUp() override { use_base(root_.path()); }
    void TearDown() override { ::unsetenv("TAVRO_PROTECT_KEY"); }

    // Moves the data directory and the master key under `base`.
    void use_base(const fs::path& base) {
        base_ = base;
        key_path_ = base_ / "keys" / "tavro" / "protect.key";
        ::setenv("TAVRO_PROTECT_KEY", key_path_.c_str(), 1);
    }

    fs::path home() const { return base_ / "home"; }
    fs::path db_file() const { return home() / "tavro.db"; }
    const fs::path& key_path() const { return key_path_; }

    TempDir root_;
    fs::path base_;
    fs::path key_path_;
};

// Sets or unsets environment variables and restores them when it goes.
class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
        for (const auto& [k, v] : vars) set(k, v);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    // Sets `k` (unsets it for nothing); the value before the first change comes back.
    void set(const char* k, const std::optional<std::string>& v) {
        bool seen = false;
        for (const auto& s : saved_) seen = seen || std::string_view(s.first) == k;
        if (!seen) {
            const char* old = std::getenv(k);
            saved_.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
        }
        if (v)
            ::setenv(k, v->c_str(), 1);
        else
            ::unsetenv(k);
    }
    ~ScopedEnv() {
        for (const auto& [k, v] : saved_) {
            if (v)
                ::setenv(k, v->c_str(), 1);
            else
                ::unsetenv(k);
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

inline unsigned mode_of(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Runs SQL on its own connection to a database file; fails the test on an error.
inline void sql_exec(const fs::path& db, const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    char* msg = nullptr;
    int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg);
    EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << " in " << sql;
    sqlite3_free(msg);
    sqlite3_close(h);
}

// One integer from a query on its own connection (-1 on an error).
inline long long sql_int(const fs::path& db, const std::string& sql) {
    sqlite3* h = nullptr;
    long long v = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return v;
}

}  // namespace tavro::test
