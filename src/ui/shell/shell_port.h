#pragma once
// What the shell asks of the window beyond the application core's port: the toolkit of
// the frame, close requests and their cancel, the zoom and its keyboard keys, the window
// icon and theme, opening a link, and the screenshot run's capture. The GUI host
// implements it over its frame; tests implement it over an offscreen toolkit.
#include <string>

#include "app/gui_port.h"
#include "platform/image.h"
#include "ui/host/shot.h"
#include "ui/toolkit/toolkit.h"

namespace tavro::ui {

class ShellPort : public app::GuiPort {
  public:
    virtual Toolkit& toolkit() = 0;
    // How many times the user asked to close the window since the last frame; the close
    // goes through after the frame unless cancel_close was called.
    virtual int close_requests() = 0;
    virtual void cancel_close() = 0;
    // Closes the window (the exit hooks run).
    virtual void close() = 0;
    virtual float zoom() = 0;
    virtual void set_zoom(float zoom) = 0;
    // Whether Ctrl +, Ctrl - and Ctrl 0 zoom the interface.
    virtual void set_keyboard_zoom(bool on) = 0;
    virtual void set_window_icon(const RgbaImage& icon) = 0;
    // The window's light or dark decoration, where the desktop has one.
    virtual void set_window_theme(bool dark) = 0;
    // A web address or path in the desktop's default program; nothing is reported.
    virtual void open_link(const std::string& link) = 0;
    // The window as the screenshot run sees it; none where no frame can be captured.
    virtual ShotHost* shot_host() = 0;
};

}  // namespace tavro::ui
