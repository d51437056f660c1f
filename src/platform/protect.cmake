tavro_library(tavro_protect
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/protect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/private_files.cpp
  DEPS tavro_common)
