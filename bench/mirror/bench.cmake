# Mirror figures: `cmake --build BUILD --target bench_mirror` makes a tree of some hundreds of
# generated packs and prints screenbook mirror's pieces a second against `xargs -P N
# ansilove` making only the PNGs of the same pieces, an unchanged rerun against the first
# run, the peak memory, and the site's size against the packs'.
add_executable(mirror_bench ${CMAKE_CURRENT_LIST_DIR}/mirror_bench.cpp)
target_link_libraries(mirror_bench PRIVATE sb_test_support LibArchive::LibArchive)
target_include_directories(mirror_bench PRIVATE ${CMAKE_SOURCE_DIR})
find_program(SCREENBOOK_ANSILOVE ansilove)
set(mirror_ansilove)
if(SCREENBOOK_ANSILOVE)
  set(mirror_ansilove ${SCREENBOOK_ANSILOVE})
endif()
add_custom_target(bench_mirror
  COMMAND mirror_bench $<TARGET_FILE:screenbook> ${mirror_ansilove}
  DEPENDS mirror_bench screenbook VERBATIM USES_TERMINAL)
