# ordovane-cli's shared output: --version, exit status, --json lines and --quiet, table-driven.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND Python3_Interpreter_FOUND)
  add_test(NAME engine_cli_output
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cli_output_cases.py
            $<TARGET_FILE:ordovane-cli> ${ORDOVANE_CORPUS_DIR} ${PROJECT_VERSION})
  set_tests_properties(engine_cli_output PROPERTIES TIMEOUT 300)
endif()
