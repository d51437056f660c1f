tavro_library(tavro_page_chat SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat.cpp DEPS tavro_app tavro_ui_widgets)
