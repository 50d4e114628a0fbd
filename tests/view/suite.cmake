# Tests from outside: books and scripts into the screenbook command, records out.
file(GLOB VIEW_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(view_tests ${VIEW_TEST_SOURCES})
target_link_libraries(view_tests PRIVATE sb_author sb_test_support GTest::gtest GTest::gtest_main
                      nlohmann_json::nlohmann_json)
target_compile_definitions(view_tests PRIVATE
  SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>"
  SCREENBOOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  SCREENBOOK_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(view_tests screenbook)
gtest_discover_tests(view_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS view)
