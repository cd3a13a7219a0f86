# Compaction over the whole corpus, checked with mdbtools, mdb-reader and our own structure check.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND Python3_Interpreter_FOUND)
  add_test(NAME engine_compact_corpus
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/compact_corpus.py
            $<TARGET_FILE:ordovane-cli> ${ORDOVANE_CORPUS_DIR} ${CMAKE_SOURCE_DIR}/tests/readers)
  set_tests_properties(engine_compact_corpus PROPERTIES TIMEOUT 1800)
endif()
