#include "ui/pages/chat.h"

namespace tavro::ui {

void chat_view(app::App&, app::GuiPort&, Ui&, const Theme&, double) {}

}  // namespace tavro::ui
