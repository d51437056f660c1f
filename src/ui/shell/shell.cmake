# The shell around the pages: the UI frame of each redraw (rail, header, banners, dialogs,
# toasts, remote-screen-only mode), the page router and the window-chrome steps.
set(_sh ${CMAKE_CURRENT_LIST_DIR})
tavro_library(tavro_ui_shell
  SOURCES ${_sh}/frame.cpp ${_sh}/chrome.cpp ${_sh}/central.cpp ${_sh}/bars.cpp
          ${_sh}/consent.cpp ${_sh}/confirm.cpp ${_sh}/notices.cpp ${_sh}/rail.cpp
          ${_sh}/toasts.cpp ${_sh}/preview_sim.cpp ${_sh}/plain_widgets.cpp
  DEPS tavro_app tavro_pages tavro_ui_remote tavro_ui_widgets tavro_iconart
       tavro_update tavro_window_theme)
