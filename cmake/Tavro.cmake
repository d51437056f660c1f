# Shared compile settings for every Tavro target.
add_library(tavro_options INTERFACE)
target_compile_options(tavro_options INTERFACE -Wall -Wextra)
target_include_directories(tavro_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)

if(TAVRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TAVRO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tavro_library(name SOURCES... DEPS...)
function(tavro_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC tavro_options ${A_DEPS})
endfunction()

# tavro_test(name SOURCES... DEPS...) : one gtest binary, cases registered with CTest
function(tavro_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tavro_options ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
endfunction()

# tavro_bench(name SOURCES... DEPS...)
function(tavro_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tavro_options ${A_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

# tavro_fuzz(name SOURCES... DEPS... [MAX_LEN bytes]) : libFuzzer target, seed corpus in
# fuzz/corpus/<name>. MAX_LEN, for inputs that only reach real sizes beyond libFuzzer's
# default, goes into <name>.options beside the binary, which scripts/fuzz.sh passes on.
function(tavro_fuzz name)
  cmake_parse_arguments(A "" "MAX_LEN" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tavro_options ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(_options "")
  if(A_MAX_LEN)
    string(APPEND _options "-max_len=${A_MAX_LEN}\n")
  endif()
  file(GENERATE OUTPUT $<TARGET_FILE_DIR:${name}>/${name}.options CONTENT "${_options}")
  set_property(GLOBAL APPEND PROPERTY TAVRO_FUZZ_TARGETS ${name})
endfunction()

# Adds every direct subdirectory of the current one that has a CMakeLists.txt.
macro(tavro_add_subdirs)
  file(GLOB _tavro_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tavro_children)
  foreach(_c ${_tavro_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_c} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endmacro()

# Includes every *.cmake fragment of the current directory, so several modules can
# share one directory without editing one file.
macro(tavro_include_fragments)
  file(GLOB _tavro_frags ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _tavro_frags)
  foreach(_f ${_tavro_frags})
    include(${_f})
  endforeach()
endmacro()
