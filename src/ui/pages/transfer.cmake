# The file-transfer page over the preview's sample lists.
tavro_library(tavro_page_transfer SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp
  DEPS tavro_app tavro_ui_widgets tavro_page_empty_state)
