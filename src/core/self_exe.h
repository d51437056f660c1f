#pragma once
// The running program's own executable: the link the kernel keeps for it, and the path that
// link names. The fatal log sits beside that path, the update replaces the file there, and
// the renderer fallback starts the same image again through the link.
#include <string>

namespace tavro {

// Names the running executable even after its file was renamed or replaced on disk.
inline constexpr const char* kSelfExeLink = "/proc/self/exe";

struct SelfExePath {
    std::string path;  // empty when the link could not be read
    int error = 0;     // errno of the failed read; 0 on success
    explicit operator bool() const { return !path.empty(); }
};

SelfExePath self_exe_path();

}  // namespace tavro
