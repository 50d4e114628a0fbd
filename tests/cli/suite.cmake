# The screenbook command's own behaviour: its file reading and writing (author/file_io),
# and info, render, unpack and view run from outside on awkward inputs and outputs.
add_executable(cli_tests
  ${CMAKE_CURRENT_LIST_DIR}/art_info_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/books_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_io_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inputs_outputs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_as_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/what_an_input_is_test.cpp)
target_link_libraries(cli_tests PRIVATE sb_author sb_test_support GTest::gtest GTest::gtest_main
                      nlohmann_json::nlohmann_json)
add_dependencies(cli_tests screenbook)
gtest_discover_tests(cli_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60 LABELS cli)
