# The self-update engine: release check, verified download, install over the executable.
tavro_library(tavro_update
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/update_release.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_download.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_apply.cpp
  DEPS tavro_common tavro_core tavro_https tavro_location tavro_protect tavro_texts
       Threads::Threads)
