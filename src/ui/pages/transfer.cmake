tavro_library(tavro_page_transfer SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp DEPS tavro_app tavro_ui_widgets)
