# The widgets and painters of the interface on the toolkit layer: theme, line icons,
# buttons and text helpers, form widgets, settings rows, the mascot, its silhouette
# and ink burst, and the diagnostics (frame-rate overlay, screenshot run).
set(_w ${CMAKE_CURRENT_LIST_DIR})
tavro_library(tavro_ui_digits SOURCES ${_w}/digits.cpp DEPS tavro_common)
tavro_library(tavro_ui_widgets
  SOURCES ${_w}/theme.cpp ${_w}/icons.cpp ${_w}/mascot.cpp ${_w}/silhouette.cpp
          ${_w}/widgets/buttons.cpp ${_w}/widgets/form.cpp ${_w}/widgets/settings_rows.cpp
          ${_w}/widgets/choice_rows.cpp
          ${_w}/shot.cpp
  DEPS tavro_ui_toolkit tavro_ui_digits tavro_texts tavro_gui_platform)
