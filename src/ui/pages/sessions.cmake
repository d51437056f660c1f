tavro_library(tavro_page_sessions SOURCES ${CMAKE_CURRENT_LIST_DIR}/sessions.cpp DEPS tavro_app tavro_ui_widgets)
