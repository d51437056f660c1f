# The GUI toolkit host: application frame; the SDL2 input side of the toolkit and
# its frames without a window.
tavro_library(tavro_ui_host
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host.cpp ${CMAKE_CURRENT_LIST_DIR}/host_textures.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loop_schedule.cpp ${CMAKE_CURRENT_LIST_DIR}/draw_fingerprint.cpp
  DEPS tavro_gui_platform tavro_iconart tavro_ui_toolkit tavro_ui_sdl tavro_xft tavro_gui_port)
tavro_library(tavro_ui_sdl SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_sdl.cpp DEPS tavro_ui_toolkit tavro_imgui)
tavro_library(tavro_ui_offscreen SOURCES ${CMAKE_CURRENT_LIST_DIR}/offscreen.cpp
  DEPS tavro_ui_toolkit tavro_gui_platform)
tavro_library(tavro_test_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_scene.cpp DEPS tavro_ui_host)

# The application core inside the window: the frame port, the host's application
# object around the shell.
tavro_library(tavro_app_host
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_host.cpp
          ${CMAKE_CURRENT_LIST_DIR}/desktop_notifier.cpp
  DEPS tavro_ui_host tavro_app tavro_ui_shell tavro_msg_popup tavro_ui_widgets tavro_notify_sound
       tavro_spawn tavro_window_theme)
