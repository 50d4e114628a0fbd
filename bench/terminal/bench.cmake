# Terminal front-end figures: bytes written for a one-row scroll and a page change on the demo
# book against a full repaint, the time from a key's bytes to the frame's last byte, and the CPU
# used while idle. Run with the target bench_terminal.
add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cpp)
target_link_libraries(terminal_bench PRIVATE terminal_session sb_terminal)
target_compile_definitions(terminal_bench PRIVATE
  SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>"
  SCREENBOOK_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_custom_target(bench_terminal
  COMMAND terminal_bench
  DEPENDS terminal_bench screenbook demo_book
  USES_TERMINAL)
