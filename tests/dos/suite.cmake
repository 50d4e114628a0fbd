# The viewer as a DOS program, run in DOSBox under Xvfb: keys typed with xdotool, screens
# read back from window dumps (xwd) and decoded cell by cell, exit statuses caught by a batch
# file. Skips only when dosbox itself is missing.

# PROBE.EXE: the run-time alone, for what the viewer cannot show (see probe.cpp), built in a
# folder of DOS targets (tests/dos/programs).
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/programs ${CMAKE_CURRENT_BINARY_DIR}/dos)

add_executable(dos_tests
  ${CMAKE_CURRENT_LIST_DIR}/dos_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dosbox.cpp)
target_include_directories(dos_tests PRIVATE ${CMAKE_SOURCE_DIR})
# libpng reads render's pictures, which the screens are compared with.
find_package(PNG REQUIRED)
target_link_libraries(dos_tests PRIVATE PNG::PNG GTest::gtest GTest::gtest_main)
target_compile_definitions(dos_tests PRIVATE
  SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>"
  DEMO_BOOK="${CMAKE_BINARY_DIR}/DEMO.EXE"
  DOS_VIEWER_EXE="${DOS_VIEWER_EXE}"
  DOS_BRIGHT_VIEWER_EXE="${DOS_BRIGHT_VIEWER_EXE}"
  DOS_PROBE_EXE="${CMAKE_CURRENT_BINARY_DIR}/dos/PROBE.EXE")
add_dependencies(dos_tests screenbook demo_book dos_viewer dos_viewer_bright dos_probe)
# One DOSBox at a time keeps emulated time close to real time on a machine of two cores.
gtest_discover_tests(dos_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 180 RESOURCE_LOCK dosbox LABELS dos)
