#pragma once
// Small file-system helpers for state that must stay private to this user.
#include <filesystem>
#include <string>

namespace tavro {

// mkdir -p where every directory made here gets mode 0700; existing ones stay as they
// are. False (errno set) when a directory could not be made.
bool make_private_dirs(const std::filesystem::path& dir);

// "<strerror text> (os error <n>)".
std::string os_error_text(int err);

}  // namespace tavro
