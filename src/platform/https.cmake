# HTTPS GET for the self-update, on libcurl (OpenSSL build).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
tavro_library(tavro_https
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/https.cpp
  DEPS tavro_common PkgConfig::CURL)
