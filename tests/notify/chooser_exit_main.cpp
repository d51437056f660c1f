// A program that leaves a sound-file dialog open when it exits, for the test that the
// exit closes and reaps it. Usage: chooser_exit_helper PIDFILE (the fake dialog writes it).
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/sound_chooser.h"

namespace {
// Kept reachable and never dropped: only the process exit may close the dialog.
tavro::SoundChooser* g_open = nullptr;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    g_open = tavro::SoundChooser::start(tavro::WakeSlot{}).release();
    if (!g_open) return 3;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(argv[1])) {
        if (std::chrono::steady_clock::now() > end) return 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
