# Desktop integration, the man pages and the Debian package. The programs and the imaging library
# are installed by their own folders; this file adds what belongs to the product as a whole.
include(GNUInstallDirs)

# The installed programs find libkestro_imaging through a path relative to themselves, so an
# installation into any prefix (a package, a test's temporary folder) runs without LD_LIBRARY_PATH.
file(RELATIVE_PATH kestro_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
foreach(program IN ITEMS kestro-tool kestro-cli)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${kestro_bin_to_lib}")
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/res/kestro-tool.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Icon 128 is drawn at 256 × 256 pixels.
install(FILES ${PROJECT_SOURCE_DIR}/res/images/icon_128.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME kestro-tool.png)

install(FILES ${PROJECT_SOURCE_DIR}/res/udev/60-kestro-radar.rules
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestro-pro-tool/examples)

# Shell completion for kestro-cli, where bash-completion and zsh look for it.
install(FILES ${PROJECT_SOURCE_DIR}/res/completion/kestro-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kestro-cli)
install(FILES ${PROJECT_SOURCE_DIR}/res/completion/_kestro-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# Man pages are installed compressed, as Debian expects; -n keeps the archive reproducible.
find_program(KESTRO_GZIP gzip REQUIRED)
set(kestro_man_pages)
foreach(page IN ITEMS kestro-cli.1 kestro-tool.1)
  set(source ${PROJECT_SOURCE_DIR}/docs/${page})
  set(compressed ${PROJECT_BINARY_DIR}/docs/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/docs
    COMMAND ${KESTRO_GZIP} -n -9 -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing the man page ${page}"
    VERBATIM)
  list(APPEND kestro_man_pages ${compressed})
endforeach()
add_custom_target(kestro_man_pages ALL DEPENDS ${kestro_man_pages})
install(FILES ${kestro_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestro-pro-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KestroProTool developers")
set(CPACK_PACKAGE_CONTACT "KestroProTool team <kestro-pro-tool@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configure a human-presence radar module and watch its reports")
# One quoted string: the package's long description, wrapped as the control file shows it.
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop tool for a human-presence radar module on a serial port: it connects,
streams and charts the module's reports, reads, writes and resets its parameters,
records the raw stream and replays it, and runs endurance cycles. kestro-cli does
the same without a window, and a simulated module stands in without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_amd64")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps reads the libraries the binaries link; our own library is inside the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src/imaging)
# The shlibs file and the ldconfig trigger for libkestro_imaging.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# Loaded at run time, so no linker line names them: the X11 platform plugin (only a
# Recommends of libqt6gui6), the TIFF codec of the imaging library and the dialogs' Simplified
# Chinese face.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, fonts-noto-cjk")
# Qt's own texts (standard buttons, file dialogs) in Chinese; without it they stay English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

include(CPack)
