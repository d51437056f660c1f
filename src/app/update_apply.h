#pragma once
// Installing a verified download over the running executable. Linux lets a running file
// be replaced by rename, so there is no helper script: the program swaps the file itself
// (keeping a hard-linked backup until the new one runs), runs its own exit path, starts
// the new executable in a session of its own and ends.
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.h"

namespace tavro {

// The executable's path with its last extension replaced by "exe.bak": "Tavro.exe" →
// "Tavro.exe.bak", "tavro" → "tavro.exe.bak".
std::filesystem::path backup_path(const std::filesystem::path& exe);

struct ApplyHooks {
    std::filesystem::path exe;           // empty: the running executable
    std::function<void()> exit_path;     // the App's own shutdown: network, settings, store
    std::function<void(int code)> exit;  // empty: _exit
    // The swap's rename, replaceable so tests can make it fail; empty: rename(2).
    std::function<int(const char* from, const char* to)> rename;
};

// A new executable in place of the old one, whose backup still exists.
struct SwappedExe {
    std::filesystem::path exe, backup;
};

// Copies `downloaded` beside `exe` under a temporary name ("<exe name>.new-XXXXXX", mode
// 0755, synced, locked while the install holds it), hard-links `exe` to its backup name and
// renames the copy over `exe`. On failure the old executable is in place, the copy is gone,
// and the text says what failed.
Result<SwappedExe> swap_in_update(const std::filesystem::path& downloaded,
                                  const std::filesystem::path& exe, const ApplyHooks& hooks);

// Removes the copies that installs killed midway left beside `exe`: files named as
// swap_in_update names its copy, regular, owned by this user and locked by no running
// install. A link of such a name is neither followed nor removed.
void remove_stale_update_copies(const std::filesystem::path& exe);

// Puts the backup back over the executable.
Status restore_backup(const SwappedExe& swapped);

// Starts the executable with no arguments in a new session, inherited descriptors closed
// and signals as a fresh process has them.
Status start_detached(const std::filesystem::path& exe);

// The whole install: swap, remove the download (whatever the swap gave), exit path, start,
// remove the backup, exit(0). Returns only when the swap failed (the program keeps running
// and shows the text) or when a test's exit hook returns. A start that fails after the exit
// path puts the old executable back and ends the program with a fatal report.
Status apply_update(const std::filesystem::path& downloaded, const ApplyHooks& hooks);

}  // namespace tavro
