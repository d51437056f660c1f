#include "ui/pages/transfer.h"

namespace tavro::ui {

void transfer_view(app::App&, app::GuiPort&, Ui&, const Theme&, double) {}

}  // namespace tavro::ui
