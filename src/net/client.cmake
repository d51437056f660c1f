# The network thread: relay link, relay client loop, commands, session action pump.
tavro_library(tavro_net
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relay_connector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relay_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relay_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_pump.cpp
  DEPS tavro_ws tavro_host tavro_session tavro_store tavro_proto tavro_core tavro_common PkgConfig::TURBOJPEG
       Threads::Threads)

# Host capture and input doubles for headless runs and tests.
tavro_library(tavro_net_synthetic
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/synthetic_host.cpp
  DEPS tavro_net)
