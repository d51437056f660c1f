# The widgets of the interface on the toolkit layer and the art: buttons and text helpers,
# form widgets, settings rows; with them the diagnostics (frame-rate overlay, screenshot run).
set(_w ${CMAKE_CURRENT_LIST_DIR})
tavro_library(tavro_ui_digits SOURCES ${_w}/digits.cpp DEPS tavro_common)
tavro_library(tavro_ui_widgets
  SOURCES ${_w}/widgets/buttons.cpp ${_w}/widgets/form.cpp ${_w}/widgets/settings_rows.cpp
          ${_w}/widgets/choice_rows.cpp
  DEPS tavro_ui_art tavro_ui_shot tavro_ui_toolkit tavro_ui_digits tavro_texts tavro_gui_platform)
