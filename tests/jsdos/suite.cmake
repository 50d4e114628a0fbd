# The DOS viewer in a second PC emulator: DOSBox-X as WebAssembly (npm's js-dos, installed by
# .ci/run with `npm ci --prefix tests/jsdos`) under Node, offline. It can be an 8086 or a 286,
# which DOSBox cannot: the processor check is tested there. A case skips (status 77) only when
# the npm packages are not installed.
find_program(SCREENBOOK_NODE node)
if(SCREENBOOK_NODE)
  foreach(cpu 8086 286 386 386-font)
    add_test(NAME jsdos.${cpu}
             COMMAND ${SCREENBOOK_NODE} ${CMAKE_CURRENT_LIST_DIR}/jsdos_test.mjs
                     --book ${CMAKE_BINARY_DIR}/DEMO.EXE ${cpu})
    set_tests_properties(jsdos.${cpu} PROPERTIES LABELS jsdos TIMEOUT 300 SKIP_RETURN_CODE 77
                         FAIL_REGULAR_EXPRESSION "FAILED")
  endforeach()
  # A piece packed with its own font (256 or 512 characters) and palette, against render's
  # picture of the book's page; the prompt after it against the ROM font's picture of it.
  foreach(characters 256 512)
    add_test(NAME jsdos.386-art${characters}
             COMMAND ${SCREENBOOK_NODE} ${CMAKE_CURRENT_LIST_DIR}/jsdos_test.mjs
                     --book ${CMAKE_BINARY_DIR}/DEMO.EXE --screenbook $<TARGET_FILE:screenbook>
                     --probe ${CMAKE_BINARY_DIR}/tests/dos/PROBE.EXE 386-art${characters})
    set_tests_properties(jsdos.386-art${characters} PROPERTIES LABELS jsdos TIMEOUT 300
                         SKIP_RETURN_CODE 77 FAIL_REGULAR_EXPRESSION "FAILED")
  endforeach()
endif()
