# The module as Windows hosts load it: RAWFAX.dll with the ordinals of its
# .def file, the decoding tables as resources, and imports of QRASTER.dll by
# ordinal alone. The static library serves the tests that reach inside.
foreach(room rawfax_platform rawfax_common rawfax_module rawfax_decode rawfax_encode)
  target_compile_definitions(${room} PRIVATE RAWFAX_BUILDING)
endforeach()

target_sources(rawfax PRIVATE ${RAWFAX_ROOT}/module/win32/rawfax.def)
set_target_properties(rawfax PROPERTIES OUTPUT_NAME RAWFAX PREFIX "" IMPORT_PREFIX "lib"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(rawfax rawfax_qraster_ordinals rawfax_qraster)

# Objects that no symbol pulls from an archive: the tables' resources and
# the TLS callback that stands in for the loader's calls of DllMain.
target_compile_definitions(rawfax_static INTERFACE RAWFAX_STATIC)
target_sources(rawfax_static INTERFACE
  $<TARGET_OBJECTS:rawfax_tables> $<TARGET_OBJECTS:rawfax_static_entry>)
