# The bilingual text table; no GUI toolkit, so the application core and tests can use it.
tavro_library(tavro_texts SOURCES ${CMAKE_CURRENT_LIST_DIR}/texts.cpp DEPS tavro_common)
