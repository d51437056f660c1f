tavro_library(tavro_page_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings.cpp DEPS tavro_app tavro_ui_widgets)
