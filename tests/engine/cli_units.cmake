# The command line's pieces that need no database (the progress bar on a terminal, files worked through
# several at a time), under the sanitizers.
include(GoogleTest)
add_executable(cli_unit_tests ${CMAKE_CURRENT_SOURCE_DIR}/cli/progress_bar_test.cpp
                              ${CMAKE_CURRENT_SOURCE_DIR}/cli/parallel_files_test.cpp
                              ${CMAKE_SOURCE_DIR}/engine/cli/progress_bar.cpp)
target_include_directories(cli_unit_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(cli_unit_tests PRIVATE GTest::gtest GTest::gtest_main)
ordovane_sanitize(cli_unit_tests)
gtest_discover_tests(cli_unit_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
