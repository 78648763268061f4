# kolvane.pc from cmake/kolvane.pc.in.  Its prefix is found from the
# file's own place (${pcfiledir}), so that an installed tree may move and
# `cmake --install --prefix` may choose another prefix than the configured
# one: as many levels up as the library directory has components plus
# pkgconfig (three for lib/x86_64-linux-gnu/pkgconfig).  A library or
# include directory given as an absolute path is taken as it is.
function(kolvane_configure_pc template output)
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(KOLVANE_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(KOLVANE_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(KOLVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH up "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
    set(KOLVANE_PC_PREFIX "\${pcfiledir}/${up}")
  endif()
  configure_file(${template} ${output} @ONLY)
endfunction()

# As a script (cmake -D... -P kolvane_pc.cmake), for the check of the
# file: TEMPLATE, OUTPUT and the install directories come from -D.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kolvane_configure_pc(${TEMPLATE} ${OUTPUT})
endif()
