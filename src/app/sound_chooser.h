#pragma once
// The sound-file chooser behind the Settings page's "Choose file…" chip: a short worker
// thread that shows the desktop's open-file dialog, sends exactly one answer and wakes
// the GUI. `SoundChooser` owns one such thread and its answer channel; dropping it, or
// the exit path's end_sound_choosers, closes a dialog still open and reaps its program.
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/channel.h"
#include "core/wake.h"
#include "platform/file_chooser.h"

namespace tavro {

// One answer: the chosen path, or none (cancelled, failed, closed); `unavailable` when
// the system has no chooser program, which the page can say.
struct SoundChooserResult {
    std::optional<std::string> path;
    bool unavailable = false;
};

// The thread body: shows the dialog of `dialog`, sends the answer (a closed receiver is
// ignored), then fires `wake`.
void choose_sound_file_thread(platform::FileChooserHandle& dialog, Sender<SoundChooserResult> tx,
                              WakeSlot wake);

// Closes every dialog still open and waits, bounded, until each is reaped. Exit path.
void end_sound_choosers();

class SoundChooser {
  public:
    // Starts the worker; none when the system refuses a new thread.
    static std::unique_ptr<SoundChooser> start(WakeSlot wake);
    // Closes the dialog if it is still open, then joins the worker.
    ~SoundChooser();
    SoundChooser(const SoundChooser&) = delete;
    SoundChooser& operator=(const SoundChooser&) = delete;

    // The answer once it has arrived; never blocks.
    std::optional<SoundChooserResult> try_take();

  private:
    SoundChooser() = default;
    platform::FileChooserHandle dialog_;
    Receiver<SoundChooserResult> rx_;
    std::thread thread_;
};

}  // namespace tavro
