# The Settings page: its cards in one or two columns and the About card.
set(_settings ${CMAKE_CURRENT_LIST_DIR})
tavro_library(tavro_page_settings
  SOURCES ${_settings}/settings.cpp ${_settings}/settings_general.cpp
          ${_settings}/settings_appearance.cpp ${_settings}/about.cpp
  DEPS tavro_app tavro_ui_widgets tavro_spawn tavro_icon_log)
