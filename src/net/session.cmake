pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
tavro_library(tavro_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_decode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/one_time_password.cpp
    ${CMAKE_CURRENT_LIST_DIR}/perf_log.cpp
  DEPS tavro_core tavro_common PkgConfig::TURBOJPEG)
