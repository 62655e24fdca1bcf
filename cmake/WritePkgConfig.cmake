# SPDX-License-Identifier: MIT
# Run at install time: writes the pkg-config file for the prefix being installed to, whether it
# was given at configure or at install time, so that its flags are the plain -I/usr/include/kestro
# form, which pkg-config knows for a system folder.
set(KESTRO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(kind IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${KESTRO_PC_${kind}}")
    set(KESTRO_PC_${kind}_FULL "${KESTRO_PC_${kind}}")
  else()
    set(KESTRO_PC_${kind}_FULL "\${prefix}/${KESTRO_PC_${kind}}")
  endif()
endforeach()
configure_file("${KESTRO_PC_IN}" "${KESTRO_PC_OUT}" @ONLY)
