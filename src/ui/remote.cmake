#The remote screen with its cursor, and the capture of local input for it.
tavro_library(tavro_ui_remote SOURCES ${CMAKE_CURRENT_LIST_DIR} /
              remote.cpp DEPS tavro_app tavro_ui_widgets)
