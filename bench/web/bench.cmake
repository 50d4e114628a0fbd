# Browser figures: the page's weight without the book, the WebAssembly module's size, the time
# from navigation to the first window in headless Chromium, the CPU of an idle book (beside an
# empty page's) and of a held key (by process, beside a bare page making as many frames). Run
# with the target bench_web.
if(SCREENBOOK_WEB_PAGE_BUILT)
  find_program(SCREENBOOK_NODE node REQUIRED)
  add_custom_target(bench_web
    COMMAND ${SCREENBOOK_NODE} ${CMAKE_CURRENT_LIST_DIR}/web_bench.mjs
            --screenbook $<TARGET_FILE:screenbook> --book ${CMAKE_BINARY_DIR}/DEMO.EXE
            --module ${CMAKE_BINARY_DIR}/machine/web/viewer_module.js
    DEPENDS screenbook demo_book
    USES_TERMINAL)
endif()
