/*
 * Ties a uniquely named directory under the system temp path to the object's lifetime.
 */
#pragma once
// A fresh data directory for one test, removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tavro::testing {

class TempHome {
  public:
    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-net-XXXXXX").string();
        // mkdtemp fills in the X's in place; if it fails, path_ stays empty and the destructor
        // removes nothing.
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempHome() {
        std::error_code ec;
        // The error_code overload reports failure without throwing from the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would delete the directory while the other still uses it.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace tavro::testing
