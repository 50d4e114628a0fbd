# The screenbook command's own behaviour: its file reading and writing (author/file_io),
# and info, render, unpack and view run from outside on awkward inputs and outputs.
add_executable(cli_tests
  ${CMAKE_CURRENT_LIST_DIR}/appended_sauce_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/art_info_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/books_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_io_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inputs_outputs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_names_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manual_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_as_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpack_over_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/what_an_input_is_test.cpp)
target_link_libraries(cli_tests PRIVATE sb_author sb_test_support GTest::gtest GTest::gtest_main
                      nlohmann_json::nlohmann_json)
add_dependencies(cli_tests screenbook screenbook_manual_files)
target_compile_definitions(cli_tests PRIVATE
  SCREENBOOK_MAN_PAGE="${CMAKE_BINARY_DIR}/screenbook.1"
  SCREENBOOK_COMPLETION="${CMAKE_BINARY_DIR}/screenbook.bash-completion"
  SCREENBOOK_BUILD_DIR="${CMAKE_BINARY_DIR}"
  SCREENBOOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  SCREENBOOK_HTML_BUILT=$<BOOL:${SCREENBOOK_WEB_PAGE_BUILT}>)
gtest_discover_tests(cli_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60 LABELS cli)

# The command as a build without the browser viewer makes it (em++ absent, or
# -DSCREENBOOK_WEB=OFF): the same objects with the page template left empty, linked once more
# rather than configured and built again.
add_executable(screenbook_without_web $<TARGET_OBJECTS:sb_cli> ${CMAKE_SOURCE_DIR}/cli/main.cpp
               ${CMAKE_SOURCE_DIR}/cli/demo_book.cpp ${CMAKE_SOURCE_DIR}/machine/web/page_template.cpp)
target_include_directories(screenbook_without_web PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(screenbook_without_web PRIVATE sb_author sb_viewer_host sb_script sb_terminal
                      sb_site)
add_dependencies(cli_tests screenbook_without_web)
target_compile_definitions(cli_tests PRIVATE
  SCREENBOOK_WITHOUT_WEB="$<TARGET_FILE:screenbook_without_web>")
