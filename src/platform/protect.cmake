tavro_library(tavro_protect
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protect.cpp
  DEPS tavro_common)
