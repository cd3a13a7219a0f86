# The writer's databases against mdbtools, mdb-reader, our check and our compaction.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND Python3_Interpreter_FOUND)
  add_test(NAME engine_writer_readers
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/writer_readers.py
            $<TARGET_FILE:ordovane-cli> ${CMAKE_SOURCE_DIR}/tests/readers ${CMAKE_CURRENT_SOURCE_DIR}/compare_readers.py
            ${ORDOVANE_CORPUS_DIR})
  set_tests_properties(engine_writer_readers PROPERTIES TIMEOUT 900)
endif()

