# The browser front-end: HTML books from `screenbook html` in Debian's headless Chromium,
# driven over its DevTools protocol by puppeteer-core (tests/web/package.json, installed by
# .ci/run with npm ci). Only where the build has the browser viewer (em++ found).
if(SCREENBOOK_WEB_PAGE_BUILT)
  find_program(SCREENBOOK_NODE node REQUIRED)
  set(WEB_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
  set(WEB_TEST_CASES command-line first-window served whole-number-scale window-sizes status-and-keys
      one-row-taps end-and-home other-keys link-and-back tab-taps-together shift-held-before-focus wheel-and-edge touch leave-and-start-again
      blink bright-backgrounds art-sources idle-cpu own-font-and-colours page-drawing)
  foreach(case ${WEB_TEST_CASES})
    add_test(NAME web.${case}
             COMMAND ${SCREENBOOK_NODE} ${WEB_TEST_DIR}/web_test.mjs
                     --screenbook $<TARGET_FILE:screenbook> --book ${CMAKE_BINARY_DIR}/DEMO.EXE
                     ${case})
    set_tests_properties(web.${case} PROPERTIES LABELS web TIMEOUT 180
                         FAIL_REGULAR_EXPRESSION "FAILED")
  endforeach()
endif()
