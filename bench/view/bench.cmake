# Scripted-run speed (bench/view/run.sh BUILD_DIR) and the start of `screenbook view` in a
# terminal, to page 1's first window, for a book of one 500-row page beside one of 44 such pages
# (start_bench). Run with the target bench_view.
add_executable(view_start_bench ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp)
target_link_libraries(view_start_bench PRIVATE sb_author sb_test_support util)
add_custom_target(bench_view
  COMMAND ${CMAKE_SOURCE_DIR}/bench/view/run.sh ${CMAKE_BINARY_DIR}
  COMMAND view_start_bench $<TARGET_FILE:screenbook>
  DEPENDS screenbook demo_book view_start_bench
  USES_TERMINAL)
