# The Windows kernel: QRASTER.dll with the toolkit kernel's ordinals, the
# static library for the tests that drive the kernel's controls, and
# rawfax_host, which links the module to QRASTER.dll by ordinal alone.
add_library(rawfax_host_static STATIC $<TARGET_OBJECTS:rawfax_host_objects>)
set_target_properties(rawfax_host_static PROPERTIES OUTPUT_NAME rawfax_host EXPORT_NAME rawfax_host_static)
target_include_directories(rawfax_host_static PUBLIC
  $<BUILD_INTERFACE:${RAWFAX_ROOT}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(rawfax_host_static PUBLIC Threads::Threads)

add_library(rawfax_qraster SHARED $<TARGET_OBJECTS:rawfax_host_objects> ${CMAKE_CURRENT_LIST_DIR}/qraster.def)
set_target_properties(rawfax_qraster PROPERTIES OUTPUT_NAME QRASTER PREFIX "" IMPORT_PREFIX "lib"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# An import library that names no function: the module's import table then
# holds the ordinals alone, as the toolkit's modules do.
set(RAWFAX_QRASTER_ORDINALS ${CMAKE_CURRENT_BINARY_DIR}/libqraster_ordinals.a)
add_custom_command(
  OUTPUT ${RAWFAX_QRASTER_ORDINALS}
  COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_CURRENT_LIST_DIR}/qraster_ordinals.def -D QRASTER.dll
          -l ${RAWFAX_QRASTER_ORDINALS}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qraster_ordinals.def
  COMMENT "Making the ordinal-only import library of QRASTER.dll")
add_custom_target(rawfax_qraster_ordinals DEPENDS ${RAWFAX_QRASTER_ORDINALS})

add_library(rawfax_host INTERFACE)
target_include_directories(rawfax_host INTERFACE
  $<BUILD_INTERFACE:${RAWFAX_ROOT}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(rawfax_host INTERFACE $<BUILD_INTERFACE:${RAWFAX_QRASTER_ORDINALS}>)
