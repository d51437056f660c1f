# The bilingual text table.
tavro_library(tavro_texts SOURCES ${CMAKE_CURRENT_LIST_DIR}/texts.cpp DEPS tavro_records)
