# One case per value kind (calculated results, unknown column types): info, check, export, compaction read
# back by ordovane-cli, mdbtools and mdb-reader, and a second compaction.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND Python3_Interpreter_FOUND)
  add_test(NAME engine_value_kinds
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/value_kinds.py
            $<TARGET_FILE:ordovane-cli> ${ORDOVANE_CORPUS_DIR} ${CMAKE_SOURCE_DIR}/tests/readers)
endif()
