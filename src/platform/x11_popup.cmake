# The notification card: its CPU painter (no window system) and its X11 window thread.
tavro_library(tavro_popup_paint SOURCES ${CMAKE_CURRENT_LIST_DIR}/popup_paint.cpp
  DEPS tavro_common tavro_gui_platform)
tavro_library(tavro_msg_popup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/msg_popup_x11.cpp
  DEPS tavro_popup_paint tavro_xft tavro_platform_x11 PkgConfig::TAVRO_X11 Threads::Threads)
