# Reading whole books: `cmake --build BUILD --target bench_cli` prints the time of
# `screenbook info`, `info --json` and `unpack` on a book of 44 pages of 500 rows (3.5 MB)
# against cat and cp of the same file; `screenbook cat` of one of its pages against cat of the
# file, and the bytes cat writes against the page's.
add_executable(cli_bench ${CMAKE_CURRENT_LIST_DIR}/cli_bench.cpp)
target_link_libraries(cli_bench PRIVATE sb_author sb_test_support)
add_custom_target(bench_cli
  COMMAND cli_bench $<TARGET_FILE:screenbook>
  DEPENDS cli_bench screenbook VERBATIM USES_TERMINAL)
