# The Chat page, and the empty state the session pages share.
set(_chat ${CMAKE_CURRENT_LIST_DIR})
tavro_library(tavro_page_empty_state SOURCES ${_chat}/empty_state.cpp DEPS tavro_ui_widgets)
tavro_library(tavro_page_chat
  SOURCES ${_chat}/chat.cpp ${_chat}/chat_messages.cpp ${_chat}/chat_send.cpp
  DEPS tavro_app tavro_ui_widgets tavro_page_empty_state)
