# Catalog leftovers and odd global maps: patched copies of corpus files (leftover_fixtures makes them) through
# info, check, compaction, mdbtools, mdb-reader, ordovane-cli and a second compaction.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND Python3_Interpreter_FOUND)
  add_executable(leftover_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/leftover_fixtures.cpp)
  target_link_libraries(leftover_fixtures PRIVATE ordovane_engine)
  add_test(NAME engine_catalog_leftovers
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/leftovers.py
            $<TARGET_FILE:ordovane-cli> $<TARGET_FILE:leftover_fixtures> ${ORDOVANE_CORPUS_DIR}
            ${CMAKE_SOURCE_DIR}/tests/readers)
endif()
