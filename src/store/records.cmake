tavro_library(tavro_records
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/struct_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/legacy_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_tracking.cpp
  DEPS tavro_common)

# The saves of the settings, window and GUI records through the store.
tavro_library(tavro_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_save.cpp
  DEPS tavro_records tavro_store)
