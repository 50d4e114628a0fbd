# Longer fuzzing: `cmake --build BUILD --target bench_fuzz` runs every fuzzer of tests/fuzz for
# SCREENBOOK_FUZZ_SECONDS each, one after another, and prints libFuzzer's final figures.
if(NOT SCREENBOOK_FUZZ_TARGETS)
  return()
endif()
set(SCREENBOOK_FUZZ_SECONDS 120 CACHE STRING "seconds each fuzzer runs in bench_fuzz")
set(steps)
foreach(name ${SCREENBOOK_FUZZ_TARGETS})
  screenbook_fuzz_command(command ${name} ${SCREENBOOK_FUZZ_SECONDS}s)
  list(APPEND steps COMMAND ${CMAKE_COMMAND} -E echo "fuzzer ${name}: ${SCREENBOOK_FUZZ_SECONDS} s"
       COMMAND ${command})
endforeach()
add_custom_target(bench_fuzz ${steps} DEPENDS fuzzers VERBATIM USES_TERMINAL)
