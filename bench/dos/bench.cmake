# The DOS viewer's figures: size, memory to start, and in DOSBox the time to the first window
# and for a held Down across a 500-row page. Run with `cmake --build BUILD --target bench_dos`.
add_executable(dos_bench
  ${CMAKE_CURRENT_LIST_DIR}/dos_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/dos/dosbox.cpp)
target_include_directories(dos_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(dos_bench PRIVATE
  SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>"
  DEMO_BOOK="${CMAKE_BINARY_DIR}/DEMO.EXE"
  DOS_VIEWER_EXE="${DOS_VIEWER_EXE}")
add_dependencies(dos_bench screenbook demo_book dos_viewer)
add_custom_target(bench_dos COMMAND dos_bench DEPENDS dos_bench USES_TERMINAL)
