# The toolkit layer over Dear ImGui: colours, painter, text layout, fonts, animation,
# input and focus, layout regions and containers; and its SDL2 input side.
set(_tk ${CMAKE_CURRENT_LIST_DIR})
tavro_library(tavro_ui_toolkit
  SOURCES ${_tk}/color.cpp ${_tk}/text_layout.cpp ${_tk}/painter.cpp ${_tk}/anim.cpp
          ${_tk}/input.cpp ${_tk}/input_feed.cpp ${_tk}/focus.cpp ${_tk}/toolkit.cpp
          ${_tk}/ui.cpp ${_tk}/area.cpp ${_tk}/fonts.cpp ${CMAKE_CURRENT_BINARY_DIR}/fonts_embed.cpp
  DEPS tavro_common tavro_imgui)
tavro_library(tavro_ui_sdl SOURCES ${_tk}/input_sdl.cpp DEPS tavro_ui_toolkit tavro_imgui)
tavro_library(tavro_ui_offscreen SOURCES ${_tk}/offscreen.cpp DEPS tavro_ui_toolkit tavro_gui_platform)
