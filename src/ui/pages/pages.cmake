# Every page of the window, for the page router.
add_library(tavro_pages INTERFACE)
target_link_libraries(tavro_pages INTERFACE tavro_page_home tavro_page_sessions tavro_page_transfer
  tavro_page_chat tavro_page_settings)
