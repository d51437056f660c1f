# The Sessions page: real sessions (host card, viewer session with the remote view) and the
# preview sessions hub, with the session header and toolbar they share.
set(_ses ${CMAKE_CURRENT_LIST_DIR})
tavro_library(tavro_page_sessions
  SOURCES ${_ses}/sessions.cpp ${_ses}/session_bars.cpp ${_ses}/sessions_preview.cpp
          ${_ses}/preview_screen.cpp
  DEPS tavro_app tavro_ui_widgets tavro_ui_remote tavro_page_empty_state)
