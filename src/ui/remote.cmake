# The remote screen with its cursor, and the capture of local input for it.
set(_rv ${CMAKE_CURRENT_LIST_DIR})
tavro_library(tavro_ui_remote
  SOURCES ${_rv}/remote.cpp ${_rv}/remote_input.cpp ${_rv}/remote_keys.cpp
  DEPS tavro_app tavro_ui_widgets)
