# Rendering: `screenbook render` from outside, its PNGs decoded with libpng and compared
# pixel for pixel with committed images and with tables of single cells.

# The renderer's font and libpng; author/CMakeLists.txt may include this itself.
include(${CMAKE_SOURCE_DIR}/author/render.cmake)

add_executable(render_tests
  ${CMAKE_CURRENT_LIST_DIR}/render_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_writer_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_support.cpp)
target_link_libraries(render_tests PRIVATE sb_author sb_test_support PNG::PNG GTest::gtest GTest::gtest_main)
target_compile_definitions(render_tests PRIVATE
  SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>"
  SCREENBOOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(render_tests screenbook)
gtest_discover_tests(render_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS render)
