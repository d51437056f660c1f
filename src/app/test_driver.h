#pragma once
// A line protocol on standard input and output that end-to-end tests drive a real tavro
// process with, switched on only by TAVRO_TEST_STDIO=1. It stands in for the Home page's
// connect form and the Chat page's input, and reports the state the window would show:
//   in:  "connect <9 digits> <password or ->", "password <ddd-ddd>", "chat <text>",
//        "check" (the About box's "Check for updates"), "install" (the update banner's
//        "Download & Install", confirmed, for the release on offer)
//   out: one JSON line whenever the shown state changes (frames at most 4 times a second);
//        "done" counts the input lines carried out
// The one-time password itself is never written out.
#include <memory>
#include <string>

#include "app/app.h"
#include "app/gui_port.h"

namespace tavro::app {

class TestDriver {
  public:
    // Nothing unless TAVRO_TEST_STDIO is "1"; starts the reader thread "tavro-testin".
    static std::unique_ptr<TestDriver> from_environment(GuiPort& gui);

    // Carries out the lines that arrived and writes the state when it changed.
    void tick(App& app, GuiPort& gui);

    // The state line for `app` (frames and handled input lines counted by the caller).
    static std::string status_line(const App& app, std::uint64_t frames, std::uint64_t done);

  private:
    explicit TestDriver(Receiver<std::string> lines) : lines_(std::move(lines)) {}
    void run(App& app, const std::string& line);

    Receiver<std::string> lines_;
    std::string last_;
    std::string status_line_without_frames_;
    std::uint64_t frames_ = 0;
    std::uint64_t done_ = 0;
    double last_frame_time_ = 0;
    double last_print_ = -1;
};

}  // namespace tavro::app
