# Fuzzing with libFuzzer: the container reader, the render path, the PSF font reader and the
# ANSI, XBin and SAUCE readers. The fuzzers are built by clang in a project of their own
# (tests/fuzz/project), so the main build keeps its compiler and flags. Each test runs a
# fixed number of inputs from a fixed seed; any crash, hang (10 s an input), leak or
# sanitizer report fails it. bench/fuzz runs the same programs for longer.
include(ExternalProject)

find_program(SCREENBOOK_FUZZ_CXX NAMES clang++ clang++-14)
if(NOT SCREENBOOK_FUZZ_CXX)
  message(FATAL_ERROR "The fuzz tests need clang++ and its fuzzer runtime: "
                      "apt-get install clang libclang-rt-14-dev")
endif()

set(SCREENBOOK_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz CACHE INTERNAL "where the fuzzers are built")
set(SCREENBOOK_FUZZ_TARGETS container render font ansi xbin sauce CACHE INTERNAL "fuzzer names")
set(SCREENBOOK_FUZZ_PROGRAMS)
foreach(name ${SCREENBOOK_FUZZ_TARGETS})
  list(APPEND SCREENBOOK_FUZZ_PROGRAMS ${SCREENBOOK_FUZZ_DIR}/${name}_fuzzer)
endforeach()

ExternalProject_Add(fuzzers
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/project
  BINARY_DIR ${SCREENBOOK_FUZZ_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${SCREENBOOK_FUZZ_CXX}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DSCREENBOOK_SOURCE_DIR=${CMAKE_SOURCE_DIR}
             -DSCREENBOOK_VGA_FONT=${SCREENBOOK_VGA_FONT}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SCREENBOOK_FUZZ_PROGRAMS})

# The words that run one fuzzer for `runs` inputs (see run_fuzzer.sh).
function(screenbook_fuzz_command out_var name runs)
  set(${out_var} sh ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzzer.sh
      ${SCREENBOOK_FUZZ_DIR}/${name}_fuzzer ${SCREENBOOK_FUZZ_DIR}/run-${name}-${runs} ${runs}
      ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/${name} ${SCREENBOOK_FUZZ_DIR}/seeds/${name}
      PARENT_SCOPE)
endfunction()

foreach(name ${SCREENBOOK_FUZZ_TARGETS})
  screenbook_fuzz_command(command ${name} 20000)
  add_test(NAME fuzz.${name} COMMAND ${command})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endforeach()
