# Notification sounds and the sound-file chooser, callable by the application core.
tavro_library(tavro_notify_sound
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notify_sound.cpp ${CMAKE_CURRENT_LIST_DIR}/sound_chooser.cpp
  DEPS tavro_audio_sdl tavro_spawn tavro_core Threads::Threads)
