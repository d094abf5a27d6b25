# RAWFAX.dll as hosts load it. A host written against the two public headers
# alone, with a QRASTER.dll of its own over the C run-time, in a folder of
# its own beside a copy of the module.
set(RAWFAX_FOREIGN_DIR ${CMAKE_BINARY_DIR}/foreign_host)
add_library(foreign_qraster SHARED win32/foreign_host/qraster.c win32/foreign_host/qraster.def)
add_executable(foreign_host win32/foreign_host/host.c)
foreach(target foreign_qraster foreign_host)
  target_include_directories(${target} PRIVATE ${RAWFAX_ROOT}/include)
  set_target_properties(${target} PROPERTIES C_STANDARD 11 RUNTIME_OUTPUT_DIRECTORY ${RAWFAX_FOREIGN_DIR})
endforeach()
set_target_properties(foreign_qraster PROPERTIES OUTPUT_NAME QRASTER PREFIX ""
  ARCHIVE_OUTPUT_DIRECTORY ${RAWFAX_FOREIGN_DIR}/lib)
add_dependencies(foreign_host foreign_qraster rawfax)
add_custom_command(TARGET foreign_host POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:rawfax> ${RAWFAX_FOREIGN_DIR}/)
rawfax_wine_test(win32_foreign_host $<TARGET_FILE:foreign_host>
  "${RAWFAX_WIN32_TEST_DATA}" "Z:${RAWFAX_FOREIGN_DIR}")

# The same module beside the stand-in QRASTER.dll at the top of the build.
add_executable(test_rawfax_dll win32/dll_entry_test.cpp)
target_include_directories(test_rawfax_dll PRIVATE ${RAWFAX_ROOT}/include)
target_link_libraries(test_rawfax_dll PRIVATE gtest_main)
add_dependencies(test_rawfax_dll rawfax rawfax_qraster)
rawfax_wine_test(win32_rawfax_dll $<TARGET_FILE:test_rawfax_dll>)

# What a loader sees in RAWFAX.dll, read by objdump on the build machine.
add_test(NAME win32_rawfax_dll_image
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/check-dll.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:rawfax>)

# Loads and unloads of RAWFAX.dll, on one thread and several.
add_executable(test_dll_lifecycle win32/dll_lifecycle_test.cpp)
target_include_directories(test_dll_lifecycle PRIVATE ${RAWFAX_ROOT}/include)
target_link_libraries(test_dll_lifecycle PRIVATE gtest_main)
add_dependencies(test_dll_lifecycle rawfax rawfax_qraster)
rawfax_wine_test(win32_dll_lifecycle $<TARGET_FILE:test_dll_lifecycle>)
