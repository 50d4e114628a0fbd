# Packing benchmark: `cmake --build BUILD --target bench_pack` prints pages packed per second
# for each page source format on generated pages, in process and through `screenbook pack`,
# and the time to pack a zip of 43 pieces.
add_executable(pack_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/pack_bench.cpp)
target_link_libraries(pack_bench PRIVATE sb_author LibArchive::LibArchive)
target_compile_definitions(pack_bench PRIVATE SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>")
add_custom_target(bench_pack
  COMMAND pack_bench
  DEPENDS pack_bench screenbook
  USES_TERMINAL)
