#include "ui/pages/settings.h"

namespace tavro::ui {

void settings_page(app::App&, app::GuiPort&, Ui&, const Theme&, double) {}

}  // namespace tavro::ui
