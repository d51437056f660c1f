tavro_library(tavro_page_home SOURCES ${CMAKE_CURRENT_LIST_DIR}/home.cpp DEPS tavro_app tavro_ui_widgets)
