#pragma once
// Starting helper programs (link opener, sound player, file chooser): always through
// posix_spawnp with an argument vector, never a shell, with every inherited descriptor
// above standard error closed. Children that nobody waits for are reaped by one
// background reaper, so none is left a zombie and no caller blocks.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tavro::platform {

struct Spawned {
    pid_t pid = -1;
    int error = 0;  // errno of the failed start (ENOENT: no such program on PATH)
    bool ok() const { return pid > 0; }
};

// Starts argv[0] from PATH with standard input, output and error on /dev/null; the
// child is reaped in the background when it ends.
Spawned spawn_detached(const std::vector<std::string>& argv);

struct SpawnedReader {
    Spawned child;
    int out_fd = -1;  // read end of the child's standard output (close-on-exec)
};

// Starts argv[0] from PATH with its standard output into a pipe (standard input and
// error on /dev/null). The caller reads `out_fd` to its end, closes it and reaps the child.
SpawnedReader spawn_reading(const std::vector<std::string>& argv);

// Waits for `pid` to end, retrying on EINTR. The exit status as waitpid gives it, or -1.
int wait_child(pid_t pid);

}  // namespace tavro::platform
