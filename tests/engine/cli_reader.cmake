# ordovane-cli's reading commands and password options: exit codes, messages and output, table-driven.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND Python3_Interpreter_FOUND)
  add_test(NAME engine_cli_reader
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cli_reader_cases.py
            $<TARGET_FILE:ordovane-cli> ${ORDOVANE_CORPUS_DIR})
  set_tests_properties(engine_cli_reader PROPERTIES TIMEOUT 300)
endif()
