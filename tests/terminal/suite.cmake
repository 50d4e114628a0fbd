# The terminal front-end: unit tables for its pieces, and screenbook view on a
# pseudo-terminal read by libvterm (Debian libvterm-dev) as a user's terminal.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)

set(TERMINAL_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

file(GLOB TERMINAL_UNIT_SOURCES CONFIGURE_DEPENDS ${TERMINAL_TEST_DIR}/unit/*.cpp)
add_executable(terminal_unit_tests ${TERMINAL_UNIT_SOURCES})
target_link_libraries(terminal_unit_tests PRIVATE sb_terminal PkgConfig::VTERM GTest::gtest GTest::gtest_main)
gtest_discover_tests(terminal_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS terminal)

add_library(terminal_session STATIC ${TERMINAL_TEST_DIR}/vterm_session.cpp)
target_include_directories(terminal_session PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(terminal_session PUBLIC sb_author PkgConfig::VTERM util)

file(GLOB TERMINAL_VIEW_SOURCES CONFIGURE_DEPENDS ${TERMINAL_TEST_DIR}/view/*.cpp)
if(TERMINAL_VIEW_SOURCES)
add_executable(terminal_view_tests ${TERMINAL_VIEW_SOURCES})
target_link_libraries(terminal_view_tests PRIVATE terminal_session sb_author GTest::gtest
                      GTest::gtest_main)
target_compile_definitions(terminal_view_tests PRIVATE
  SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>"
  SCREENBOOK_BUILD_DIR="${CMAKE_BINARY_DIR}"
  TERMINAL_TEST_DIR="${TERMINAL_TEST_DIR}")
add_dependencies(terminal_view_tests screenbook demo_book)
gtest_discover_tests(terminal_view_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS terminal)
endif()

# screenbook cat written into libvterm, against render's PNG of the same piece.
add_executable(terminal_cat_tests ${TERMINAL_TEST_DIR}/cat/cat_test.cpp)
target_link_libraries(terminal_cat_tests PRIVATE terminal_session sb_test_support sb_textmode
                      PNG::PNG GTest::gtest GTest::gtest_main)
add_dependencies(terminal_cat_tests screenbook)
gtest_discover_tests(terminal_cat_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS terminal)

# The same in a real kitty under Xvfb, keys by xdotool (Debian's kitty, xvfb, xdotool).
add_executable(kitty_tests ${TERMINAL_TEST_DIR}/kitty/kitty_test.cpp
                           ${CMAKE_SOURCE_DIR}/tests/dos/dosbox.cpp)
target_include_directories(kitty_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kitty_tests PRIVATE sb_textmode GTest::gtest GTest::gtest_main)
target_compile_definitions(kitty_tests PRIVATE
  SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>"
  SCREENBOOK_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(kitty_tests screenbook demo_book)
gtest_discover_tests(kitty_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180 LABELS kitty)
