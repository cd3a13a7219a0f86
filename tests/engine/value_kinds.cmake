# One case per value kind (calculated results, unknown column types, Date/Time Extended): info, check, export,
# compaction read back by ordovane-cli, mdbtools and mdb-reader, and a second compaction. Kinds no corpus
# file has are written by value_kind_fixtures.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND Python3_Interpreter_FOUND)
  add_executable(value_kind_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/value_kind_fixtures.cpp)
  target_link_libraries(value_kind_fixtures PRIVATE ordovane_engine)
  add_test(NAME engine_value_kinds
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/value_kinds.py
            $<TARGET_FILE:ordovane-cli> ${ORDOVANE_CORPUS_DIR} ${CMAKE_SOURCE_DIR}/tests/readers
            $<TARGET_FILE:value_kind_fixtures>)
endif()
