/*
 * Both remote views are empty here: they draw nothing, send nothing and ignore every argument.
 */
#include "ui/remote.h"

namespace tavro::ui {

void remote_screen_view(app::App&, app::GuiPort&, Ui&, const Theme&, bool, bool, double,
                        std::uint32_t) {}

void embedded_remote_view(app::App&, app::GuiPort&, Ui&, const Theme&, bool, bool, double,
                          std::uint32_t) {}

}  // namespace tavro::ui
