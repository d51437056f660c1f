pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
tavro_library(tavro_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_decode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_event.cpp
    ${CMAKE_CURRENT_LIST_DIR}/one_time_password.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pairing_step.cpp
    ${CMAKE_CURRENT_LIST_DIR}/perf_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_close.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_names.cpp
  DEPS tavro_proto tavro_core tavro_common PkgConfig::TURBOJPEG PkgConfig::ICU_UC)
