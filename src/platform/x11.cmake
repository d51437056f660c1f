# X11 layers: screen grabbers, cursor reader, XTest input; and the shared key table.
pkg_check_modules(TAVRO_X11 REQUIRED IMPORTED_TARGET x11 xext xdamage xfixes xrandr xtst xi)
tavro_library(tavro_keymap SOURCES ${CMAKE_CURRENT_LIST_DIR}/keymap.cpp)
tavro_library(tavro_pixels SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_frame.cpp DEPS Threads::Threads)
tavro_library(tavro_platform_x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11_display.cpp ${CMAKE_CURRENT_LIST_DIR}/grab_x11.cpp
          ${CMAKE_CURRENT_LIST_DIR}/cursor_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/inject_x11.cpp
  DEPS tavro_common tavro_pixels tavro_keymap PkgConfig::TAVRO_X11 Threads::Threads)
tavro_library(tavro_xft SOURCES ${CMAKE_CURRENT_LIST_DIR}/xft_dpi.cpp DEPS tavro_platform_x11)
# The main window's light or dark decoration (_GTK_THEME_VARIANT).
tavro_library(tavro_window_theme SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_theme_x11.cpp
  DEPS tavro_platform_x11 PkgConfig::TAVRO_X11)
