# The notification card: its CPU painter (no window system) and its X11 window thread,
# with the Xft.dpi reader both the card and the GUI can use.
tavro_library(tavro_popup_paint SOURCES ${CMAKE_CURRENT_LIST_DIR}/popup_paint.cpp
  DEPS tavro_common tavro_gui_platform)
tavro_library(tavro_msg_popup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/msg_popup_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/xft_dpi.cpp
  DEPS tavro_popup_paint tavro_platform_x11 PkgConfig::TAVRO_X11 Threads::Threads)
