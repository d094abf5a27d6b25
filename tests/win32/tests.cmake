# The Windows suite: the rooms' tests that need neither the tool nor libtiff,
# built as Windows programs and run under Wine, plus the tests of RAWFAX.dll
# as hosts load it. GoogleTest is built from its sources for this target.
set(RAWFAX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # GoogleTest's own Windows locks
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${RAWFAX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(RAWFAX_TESTS ${CMAKE_CURRENT_SOURCE_DIR})
# The fixtures as Wine sees the build machine's files: its drive Z: is /.
set(RAWFAX_WIN32_TEST_DATA "Z:${RAWFAX_TESTS}/data")

add_library(rawfax_test_support STATIC ${RAWFAX_TEST_SUPPORT_SOURCES} win32/tool_runner_win32.cpp)
target_include_directories(rawfax_test_support PUBLIC ${RAWFAX_ROOT} ${RAWFAX_ROOT}/include)
target_link_libraries(rawfax_test_support PUBLIC rawfax_static gtest)
target_compile_definitions(rawfax_test_support PUBLIC
  RAWFAX_TEST_DATA_DIR="${RAWFAX_WIN32_TEST_DATA}" RAWFAX_TOOL_PATH="")

# The rooms' test files that run on Windows, each list explicit.
set(win32_tests_host host/kernel_test.cpp)
set(win32_tests_tables
  tables/code_lists_test.cpp tables/code_tables_test.cpp tables/run_decode_property_test.cpp
  tables/run_tables_test.cpp win32/table_resources_win32_test.cpp)
set(win32_tests_decode
  decode/byte_source_test.cpp decode/count_rows_test.cpp decode/fixtures_test.cpp
  decode/hostile_test.cpp decode/lines_bytewise_1d_test.cpp decode/lines_bytewise_2d_test.cpp
  decode/load_agreement_test.cpp decode/load_raw_test.cpp decode/load_tiled_test.cpp decode/record_sizes_test.cpp
  decode/run_decode_test.cpp decode/uncompressed_test.cpp)
set(win32_tests_encode
  encode/bit_writer_test.cpp encode/encode_harness.cpp encode/encode_stream_test.cpp
  encode/line_encoders_test.cpp encode/reencode_digest_test.cpp encode/round_trip_test.cpp
  encode/rows_changes_test.cpp encode/run_codes_test.cpp encode/save_raw_test.cpp encode/test_images.cpp)
# Not here: thread_record_test (a new thread there has no record until it
# calls in; here the loader's thread attach gives it one at once) and
# concurrent_load_test (GoogleTest's Windows thread-local clean-up starts a
# watcher thread for each thread that asserts, which gets a record of its
# own and upsets the count of blocks; the foreign host and stress_test load
# on several threads instead).
set(win32_tests_module
  module/filter_test.cpp module/process_attach_test.cpp
  module/resource_discipline_test.cpp module/stress_test.cpp
  # Thread attaches come from the loader here, not from a thread's first call.
  win32/thread_attach_win32_test.cpp)

set(RAWFAX_WINE_RUN ${CMAKE_CURRENT_SOURCE_DIR}/win32/run-wine.sh)
set(RAWFAX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# One prefix and one Wine server for the whole run, made and started before
# any test program starts in it, and stopped after the last.
add_test(NAME wine_prefix COMMAND ${RAWFAX_WINE_RUN} ${RAWFAX_WINE_PREFIX} ${CMAKE_BINARY_DIR} --boot)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine_shutdown COMMAND ${RAWFAX_WINE_RUN} ${RAWFAX_WINE_PREFIX} ${CMAKE_BINARY_DIR} --shutdown)
set_tests_properties(wine_shutdown PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# run-wine.sh stops a program that hangs after RAWFAX_WINE_TIMEOUT seconds
# (120 by default) and names it; ctest's own limit is the back-stop.
function(rawfax_wine_test name)
  add_test(NAME ${name} COMMAND ${RAWFAX_WINE_RUN} ${RAWFAX_WINE_PREFIX} ${CMAKE_BINARY_DIR} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 200)
endfunction()

foreach(room host tables decode encode module)
  add_executable(test_${room} ${win32_tests_${room}})
  target_link_libraries(test_${room} PRIVATE rawfax_test_support gtest_main)
  rawfax_wine_test(win32_${room} $<TARGET_FILE:test_${room}>)
endforeach()

include(${CMAKE_CURRENT_SOURCE_DIR}/win32/dll_tests.cmake)
