# Authoring: the container writer and reader, page importers, and the pack, info and unpack
# commands run from outside; also the demo book DEMO.EXE as the build makes it.
set(AUTHOR_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB AUTHOR_TEST_SOURCES CONFIGURE_DEPENDS ${AUTHOR_TEST_DIR}/*.cpp)
add_executable(author_tests ${AUTHOR_TEST_SOURCES})
target_link_libraries(author_tests PRIVATE sb_author sb_test_support GTest::gtest GTest::gtest_main
                      nlohmann_json::nlohmann_json LibArchive::LibArchive)
target_compile_definitions(author_tests PRIVATE
  SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>"
  SCREENBOOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  SCREENBOOK_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(author_tests screenbook demo_book)
gtest_discover_tests(author_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS author)
