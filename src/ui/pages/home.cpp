#include "ui/pages/home.h"

namespace tavro::ui {

void home_view(app::App&, app::GuiPort&, Ui&, const Theme&, double) {}

}  // namespace tavro::ui
