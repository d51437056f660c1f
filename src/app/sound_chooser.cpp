// The chooser worker over the platform's file dialog, on a plain std::thread owned by
// SoundChooser (the default stack is far above what it needs).
#include "app/sound_chooser.h"

#include <system_error>

namespace tavro {

void choose_sound_file_thread(platform::FileChooserHandle& dialog, Sender<SoundChooserResult> tx,
                              WakeSlot wake) {
    const platform::FileChoice c = platform::choose_wav_file(dialog);
    tx.send(SoundChooserResult{c.path, c.unavailable});
    wake_ui(wake);
}

void end_sound_choosers() {
    platform::end_file_choosers();
}

std::unique_ptr<SoundChooser> SoundChooser::start(WakeSlot wake) {
    auto [tx, rx] = make_channel<SoundChooserResult>();
    std::unique_ptr<SoundChooser> c(new SoundChooser());
    c->rx_ = std::move(rx);
    try {
        c->thread_ =
            std::thread([d = &c->dialog_, tx = std::move(tx), wake = std::move(wake)]() mutable {
                choose_sound_file_thread(*d, std::move(tx), std::move(wake));
            });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return c;
}

SoundChooser::~SoundChooser() {
    dialog_.end();
    if (thread_.joinable()) thread_.join();
}

std::optional<SoundChooserResult> SoundChooser::try_take() {
    return rx_.try_recv();
}

}  // namespace tavro
