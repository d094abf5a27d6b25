# The man pages, from their scdoc sources, and the bash completion: built
# with the tool and installed under share/man and share/bash-completion.
find_program(RAWFAX_SCDOC scdoc)
set(RAWFAX_MAN_PAGES rawfax rawfax-decode rawfax-encode rawfax-convert rawfax-info)
if(RAWFAX_SCDOC)
  set(man_outputs "")
  foreach(page ${RAWFAX_MAN_PAGES})
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1.scd)
    set(output ${CMAKE_BINARY_DIR}/man/man1/${page}.1)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man/man1
      COMMAND ${CMAKE_COMMAND} -DSCDOC=${RAWFAX_SCDOC} -DIN=${source} -DOUT=${output}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/man/scdoc.cmake
      DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/man/scdoc.cmake
      COMMENT "Writing the man page ${page}(1)")
    list(APPEND man_outputs ${output})
  endforeach()
  add_custom_target(rawfax_man ALL DEPENDS ${man_outputs})
  install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "scdoc is not installed: the man pages are not built (scripts/install-deps.sh test installs it)")
endif()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/rawfax.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rawfax)
