# Process-level layers: the orderly end on SIGTERM and SIGINT.
tavro_library(tavro_exit_signals SOURCES ${CMAKE_CURRENT_LIST_DIR}/exit_signals.cpp
  DEPS tavro_core Threads::Threads)
