# screenbook mirror from outside: a small tree of packs made in the test, the site read back
# (inventories, pictures against `screenbook render`, books against `screenbook info`,
# indexes), unchanged, changed and interrupted reruns; and the site served on loopback and
# read in Chromium (label web, where the build has the browser viewer).
add_executable(mirror_tests ${CMAKE_CURRENT_LIST_DIR}/mirror_tests.cpp)
target_link_libraries(mirror_tests PRIVATE sb_test_support GTest::gtest GTest::gtest_main
                      nlohmann_json::nlohmann_json LibArchive::LibArchive)
target_compile_definitions(mirror_tests PRIVATE
  SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>" SCREENBOOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(mirror_tests screenbook)
gtest_discover_tests(mirror_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS mirror)

if(SCREENBOOK_WEB_PAGE_BUILT)
  find_program(SCREENBOOK_NODE node REQUIRED)
  add_executable(mirror_web_tests ${CMAKE_CURRENT_LIST_DIR}/mirror_web_tests.cpp)
  target_link_libraries(mirror_web_tests PRIVATE sb_test_support GTest::gtest GTest::gtest_main
                        LibArchive::LibArchive)
  target_compile_definitions(mirror_web_tests PRIVATE
    SCREENBOOK_BINARY="$<TARGET_FILE:screenbook>" SCREENBOOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SCREENBOOK_NODE="${SCREENBOOK_NODE}")
  add_dependencies(mirror_web_tests screenbook)
  gtest_discover_tests(mirror_web_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS web TIMEOUT 240)
endif()
