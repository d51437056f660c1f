# The application core: the App object and its per-frame logic. Draws nothing.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
set(_app ${CMAKE_CURRENT_LIST_DIR})
# What the core asks of the GUI host; the host implements it.
tavro_library(tavro_gui_port SOURCES ${_app}/gui_port.cpp)
tavro_library(tavro_app
  SOURCES ${_app}/app_new.cpp ${_app}/chat.cpp ${_app}/ink.cpp ${_app}/input.cpp ${_app}/logic.cpp
          ${_app}/net_handle.cpp ${_app}/notices.cpp ${_app}/preview.cpp ${_app}/pump.cpp
          ${_app}/recents.cpp ${_app}/services.cpp ${_app}/test_driver.cpp
          ${_app}/store_pace.cpp ${_app}/update_result.cpp ${_app}/viewer.cpp
          ${_app}/addresses.cpp
  DEPS tavro_gui_port tavro_net tavro_settings tavro_store tavro_core tavro_icon_log
       tavro_texts tavro_update tavro_notify_sound PkgConfig::ICU_UC)
