# Helper programs (xdg-open, canberra-gtk-play, zenity) and the SDL2 sound output.
tavro_library(tavro_spawn
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spawn.cpp ${CMAKE_CURRENT_LIST_DIR}/shell_open.cpp
          ${CMAKE_CURRENT_LIST_DIR}/file_chooser.cpp
  DEPS tavro_common Threads::Threads)
tavro_library(tavro_audio_sdl SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_sdl.cpp DEPS PkgConfig::SDL2)
