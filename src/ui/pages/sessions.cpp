#include "ui/pages/sessions.h"

namespace tavro::ui {

void sessions_page(app::App&, app::GuiPort&, Ui&, const Theme&, double) {}

}  // namespace tavro::ui
