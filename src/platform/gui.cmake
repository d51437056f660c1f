# GUI platform layers: SDL2 window, renderers (Vulkan, OpenGL, software), images.
find_package(OpenGL REQUIRED)
find_package(Vulkan REQUIRED COMPONENTS glslangValidator)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)

add_library(tavro_imgui INTERFACE)
target_link_libraries(tavro_imgui INTERFACE PkgConfig::IMGUI PkgConfig::SDL2)
target_include_directories(tavro_imgui SYSTEM INTERFACE /usr/include/imgui /usr/include/imgui/backends)

set(_gui_dir ${CMAKE_CURRENT_LIST_DIR})
# Compiles the Vulkan renderer's shaders to SPIR-V headers at build time.
set(_vk_gen ${CMAKE_CURRENT_BINARY_DIR}/vk_shaders)
file(MAKE_DIRECTORY ${_vk_gen})
set(TAVRO_VK_SHADER_HEADERS)
foreach(_stage vert frag)
  set(_src ${_gui_dir}/shaders/mesh.${_stage})
  set(_out ${_vk_gen}/mesh_${_stage}.spv.h)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${Vulkan_GLSLANG_VALIDATOR_EXECUTABLE} -V --quiet --vn tavro_mesh_${_stage}_spv -o ${_out} ${_src}
    DEPENDS ${_src} VERBATIM)
  list(APPEND TAVRO_VK_SHADER_HEADERS ${_out})
endforeach()
add_custom_target(tavro_vk_shaders DEPENDS ${TAVRO_VK_SHADER_HEADERS})

# The window-icon code's diagnostic log (also written by the application core) and the
# temporary directory it lives in.
tavro_library(tavro_icon_log SOURCES ${_gui_dir}/icon_log.cpp ${_gui_dir}/temp_dir.cpp
  DEPS tavro_core)

tavro_library(tavro_gui_platform
  SOURCES ${_gui_dir}/image.cpp ${_gui_dir}/raster_soft.cpp ${_gui_dir}/picture_scale.cpp
          ${_gui_dir}/render_soft.cpp
          ${_gui_dir}/render_gl.cpp ${_gui_dir}/render_vk.cpp ${_gui_dir}/renderer.cpp
          ${_gui_dir}/window_sdl.cpp ${_gui_dir}/gpu_adapter.cpp ${_gui_dir}/heap_trim.cpp
          ${_gui_dir}/damage_history.cpp ${_gui_dir}/draw_plan.cpp ${_gui_dir}/texel_scan.cpp
          ${TAVRO_VK_SHADER_HEADERS}
  DEPS tavro_core tavro_icon_log tavro_imgui OpenGL::GL Vulkan::Vulkan Threads::Threads
       PkgConfig::PIXMAN)
target_include_directories(tavro_gui_platform PRIVATE ${_vk_gen})
# The rasteriser's pixel loops are optimised in every build type: unoptimised (debug and
# sanitizer) builds would otherwise spend seconds on one full window.
set_source_files_properties(${_gui_dir}/raster_soft.cpp ${_gui_dir}/picture_scale.cpp
  ${_gui_dir}/texel_scan.cpp PROPERTIES COMPILE_OPTIONS "-O2")

# The repaint watchdog lives beside the GUI waker in core, as its own target.

# Added to every executable that opens a window; a no-op outside sanitizer builds.
add_library(tavro_lsan_drivers OBJECT ${_gui_dir}/lsan_drivers.cpp)
target_link_libraries(tavro_lsan_drivers PRIVATE tavro_options)
