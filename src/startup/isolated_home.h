#pragma once
// The private copy of the user's data that size and screenshot runs work in, so they
// never change the real records. Made with mkdtemp (mode 0700, an unpredictable name) in
// the temporary directory and checked to be our own directory before anything goes in.
#include <filesystem>
#include <optional>

namespace tavro {

// Makes "tavro-iso-<pid>-XXXXXX" with a "data" subdirectory under `temp_dir`, and copies
// the database, the legacy identity file and the legacy settings file of `real_home` into
// it (missing ones skipped, a failed copy ignored). Nothing when the directory cannot be
// made or is not a directory owned by this user.
std::optional<std::filesystem::path> make_isolated_home(const std::filesystem::path& real_home,
                                                        const std::filesystem::path& temp_dir);

// Removes the directory and everything below it, trying again briefly while it is still
// there; failures are ignored.
void remove_isolated_home(const std::filesystem::path& dir);

}  // namespace tavro
