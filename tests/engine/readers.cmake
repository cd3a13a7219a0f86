# Every user table of every corpus file that is not Office-encrypted, exported by ordovane-cli, mdb-export
# (mdbtools) and mdb-reader (pinned in tests/readers), must give the same rows and values.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND Python3_Interpreter_FOUND)
  add_test(NAME engine_readers_corpus
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/compare_readers.py
            $<TARGET_FILE:ordovane-cli> ${ORDOVANE_CORPUS_DIR} ${CMAKE_SOURCE_DIR}/tests/readers)
  set_tests_properties(engine_readers_corpus PROPERTIES TIMEOUT 1200)
endif()
