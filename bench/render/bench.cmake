# Rendering figures: `cmake --build BUILD --target bench_render` prints PNGs per second in the
# process and `screenbook render` against ansilove (Debian's ansilove) on the same files.
add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
target_link_libraries(render_bench PRIVATE sb_author sb_test_support)
find_program(SCREENBOOK_ANSILOVE ansilove)
set(ansilove_argument)
if(SCREENBOOK_ANSILOVE)
  set(ansilove_argument ${SCREENBOOK_ANSILOVE})
endif()
add_custom_target(bench_render
  COMMAND render_bench $<TARGET_FILE:screenbook> ${ansilove_argument}
  DEPENDS render_bench screenbook VERBATIM USES_TERMINAL)
