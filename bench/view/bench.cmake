# Scripted-run benchmark: run bench/view/run.sh BUILD_DIR (target bench_view).
add_custom_target(bench_view
  COMMAND ${CMAKE_SOURCE_DIR}/bench/view/run.sh ${CMAKE_BINARY_DIR}
  DEPENDS screenbook demo_book
  USES_TERMINAL)
