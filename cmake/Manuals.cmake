# SPDX-License-Identifier: Apache-2.0
# korvel_install_manual(SOURCE COMPONENT): installs the roff manual SOURCE (name.SECTION)
# under share/man/manSECTION. Debian packages carry manuals compressed with gzip -9n (no
# name or time stamp, so the same source gives the same bytes); a plain install keeps them as
# they are.
function(korvel_install_manual source component)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${name})
  set(destination ${CMAKE_INSTALL_MANDIR}/man${section})
  if(NOT KORVEL_DEBIAN_PACKAGES)
    install(FILES ${source} DESTINATION ${destination} COMPONENT ${component})
    return()
  endif()
  find_program(KORVEL_GZIP gzip REQUIRED)
  set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${KORVEL_GZIP} -9n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing the manual ${name}")
  add_custom_target(korvel_manual_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination} COMPONENT ${component})
endfunction()
