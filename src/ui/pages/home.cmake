# The Home page: this computer, the connect form, recent connections, tips, and the
# outgoing-connection card while an attempt runs.
set(_home ${CMAKE_CURRENT_LIST_DIR})
tavro_library(tavro_page_home
  SOURCES ${_home}/home.cpp ${_home}/home_pieces.cpp ${_home}/this_computer_card.cpp
          ${_home}/connect_form.cpp ${_home}/recents_table.cpp ${_home}/outgoing_card.cpp
  DEPS tavro_app tavro_ui_widgets)
