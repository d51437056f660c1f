pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)

# Where state lives and which relay to use: no database needed.
tavro_library(tavro_location
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/location.cpp
  DEPS tavro_common)

tavro_library(tavro_store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sqlite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/records_json.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db.cpp
    ${CMAKE_CURRENT_LIST_DIR}/writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/migrate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults.cpp
  DEPS tavro_common tavro_core tavro_protect tavro_location tavro_records PkgConfig::SQLITE3)
