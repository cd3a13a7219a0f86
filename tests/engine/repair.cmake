# Repair of damaged copies of corpus files (bench/damaged_copies.py makes them, seeded): a table of cases
# through ordovane-cli repair, check, mdbtools and mdb-reader, row for row against the undamaged file.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND TARGET ordovane-bench-row-pages AND Python3_Interpreter_FOUND)
  add_test(NAME engine_repair_cases
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/repair_cases.py
            $<TARGET_FILE:ordovane-cli> $<TARGET_FILE:ordovane-bench-row-pages> ${ORDOVANE_CORPUS_DIR}
            ${CMAKE_SOURCE_DIR}/tests/readers ${CMAKE_SOURCE_DIR}/bench)
  set_tests_properties(engine_repair_cases PROPERTIES TIMEOUT 300)
endif()
