# The six decoding tables as custom resources (type 512, ids 1 to 6). The
# generator runs at build time, so it is compiled for the build machine.
find_program(RAWFAX_BUILD_CXX NAMES c++ g++ clang++ REQUIRED)
set(RAWFAX_TABLES_DIR ${CMAKE_BINARY_DIR}/generated)
set(RAWFAX_TABLES_RC ${RAWFAX_TABLES_DIR}/fax_tables.rc)
set(RAWFAX_TABLE_GENERATOR ${RAWFAX_TABLES_DIR}/gen_decode_tables)
add_custom_command(
  OUTPUT ${RAWFAX_TABLE_GENERATOR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RAWFAX_TABLES_DIR}
  COMMAND ${RAWFAX_BUILD_CXX} -std=c++17 -O2 -I${RAWFAX_ROOT}
          ${CMAKE_CURRENT_SOURCE_DIR}/gen_decode_tables.cpp -o ${RAWFAX_TABLE_GENERATOR}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gen_decode_tables.cpp ${CMAKE_CURRENT_SOURCE_DIR}/code_lists.h
  COMMENT "Building the table generator for the build machine")
set(RAWFAX_TABLE_FILES)
foreach(id 1 2 3 4 5 6)
  list(APPEND RAWFAX_TABLE_FILES ${RAWFAX_TABLES_DIR}/fax_table${id}.bin)
endforeach()
add_custom_command(
  OUTPUT ${RAWFAX_TABLES_RC} ${RAWFAX_TABLE_FILES}
  COMMAND ${RAWFAX_TABLE_GENERATOR} --resources ${RAWFAX_TABLES_DIR}
  DEPENDS ${RAWFAX_TABLE_GENERATOR}
  COMMENT "Generating the decoding tables as resources")

# The resource object goes straight into each image that links the module:
# from an archive nothing would pull it in.
add_library(rawfax_tables OBJECT ${RAWFAX_TABLES_RC})
set_source_files_properties(${RAWFAX_TABLES_RC} PROPERTIES OBJECT_DEPENDS "${RAWFAX_TABLE_FILES}")
