# Fuzzing with libFuzzer: the container reader, the render path, the PSF font reader, the
# ANSI, XBin, SAUCE, PCBoard, Avatar, Artworx, iCE Draw and TundraDraw readers, the .page
# markup, the book file (written and read back), the script parser and the terminal input
# decoder. The fuzzers are built by clang in a project of their own (tests/fuzz/project), so
# the main build keeps its compiler and flags. Each test runs a
# fixed number of inputs from a fixed seed; any crash, hang (10 s an input), leak or
# sanitizer report fails it. bench/fuzz runs the same programs for longer.
# The fuzzers are not part of `cmake --build`: the test fuzz.build builds them (or
# `cmake --build BUILD --target fuzzers`) before the fuzz tests run. Without clang++ there are
# none; SCREENBOOK_FUZZ=OFF leaves them out too.

include(ExternalProject)

option(SCREENBOOK_FUZZ "Build the libFuzzer targets (with clang++) and run them as tests" ON)
find_program(SCREENBOOK_FUZZ_CXX NAMES clang++ clang++-14)
set(SCREENBOOK_FUZZ_TARGETS container render font ansi xbin sauce pcb avt adf idf tnd markup
    bookfile script input_decoder CACHE INTERNAL "fuzzer names")
# Inputs a test runs: 20000, more for the fuzzers that take microseconds an input.
set(fuzz_runs 20000)
set(fuzz_runs_bookfile 200000)
set(fuzz_runs_script 200000)
set(fuzz_runs_input_decoder 200000)
if(NOT SCREENBOOK_FUZZ)
  set(SCREENBOOK_FUZZ_TARGETS "" CACHE INTERNAL "fuzzer names")
  return()
endif()
if(NOT SCREENBOOK_FUZZ_CXX)
  message(STATUS "No clang++: no fuzz tests (apt-get install clang libclang-rt-14-dev)")
  set(SCREENBOOK_FUZZ_TARGETS "" CACHE INTERNAL "fuzzer names")
  return()
endif()

set(SCREENBOOK_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz CACHE INTERNAL "where the fuzzers are built")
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
  EXCLUDE_FROM_ALL ON
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SCREENBOOK_FUZZ_PROGRAMS})

cmake_host_system_information(RESULT fuzz_build_jobs QUERY NUMBER_OF_LOGICAL_CORES)
add_test(NAME fuzz.build
         COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target fuzzers -j ${fuzz_build_jobs})
set_tests_properties(fuzz.build PROPERTIES FIXTURES_SETUP fuzzers TIMEOUT 900 LABELS fuzz)

# The words that run one fuzzer for `runs` inputs (see run_fuzzer.sh).
function(screenbook_fuzz_command out_var name runs)
  set(${out_var} sh ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzzer.sh
      ${SCREENBOOK_FUZZ_DIR}/${name}_fuzzer ${SCREENBOOK_FUZZ_DIR}/run-${name}-${runs} ${runs}
      ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/${name} ${SCREENBOOK_FUZZ_DIR}/seeds/${name}
      PARENT_SCOPE)
endfunction()

foreach(name ${SCREENBOOK_FUZZ_TARGETS})
  set(runs ${fuzz_runs})
  if(DEFINED fuzz_runs_${name})
    set(runs ${fuzz_runs_${name}})
  endif()
  screenbook_fuzz_command(command ${name} ${runs})
  add_test(NAME fuzz.${name} COMMAND ${command})
  # A fuzzer runs a fixed number of inputs; the limit only catches a hang. The slowest (tnd)
  # takes about 200 s of an idle core and more than 330 s of a shared one on a 2-core machine.
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 1500 LABELS fuzz FIXTURES_REQUIRED fuzzers)
endforeach()
