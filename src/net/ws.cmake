# WebSocket client link to the relay (Beast over plain TCP or verified TLS).
find_package(Boost 1.81 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
tavro_library(tavro_ws
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ws.cpp ${CMAKE_CURRENT_LIST_DIR}/ws_url.cpp
  DEPS tavro_common Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_compile_definitions(tavro_ws PUBLIC BOOST_ASIO_NO_DEPRECATED)
