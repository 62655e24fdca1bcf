# SPDX-License-Identifier: MIT
# Desktop integration, the man pages, shell completion and the files other programs build against.
# The programs and the imaging library are installed by their own folders; this file adds what
# belongs to the product as a whole. The Debian packages are made from this installation by
# debian/ (scripts/package).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The installed programs find libkestro_imaging through a path relative to themselves, so an
# installation into any prefix (a test's temporary folder, /usr/local) runs without
# LD_LIBRARY_PATH. A distribution package puts the library in the system's own folder and turns
# this off.
option(KESTRO_INSTALL_RPATH "Give the installed programs a run path to the installed library" ON)
if(KESTRO_INSTALL_RPATH)
  file(RELATIVE_PATH kestro_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR}
       /prefix/${CMAKE_INSTALL_LIBDIR})
  foreach(program IN ITEMS kestro-tool kestro-cli)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${kestro_bin_to_lib}")
    endif()
  endforeach()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/res/kestro-tool.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# AppStream takes screenshots from the web only: a distributor who publishes the pictures of
# scripts/screenshots names their folder's address here, and the metadata lists them.
set(KESTRO_SCREENSHOT_URL "" CACHE STRING
    "Web folder holding the pictures of scripts/screenshots, for the AppStream metadata")
set(kestro_metainfo_source ${PROJECT_SOURCE_DIR}/res/org.kestro.kestroprotool.metainfo.xml)
set(kestro_metainfo ${PROJECT_BINARY_DIR}/res/org.kestro.kestroprotool.metainfo.xml)
add_custom_command(
  OUTPUT ${kestro_metainfo}
  COMMAND ${CMAKE_COMMAND} -DIN=${kestro_metainfo_source} -DOUT=${kestro_metainfo}
          -DURL=${KESTRO_SCREENSHOT_URL} -P ${PROJECT_SOURCE_DIR}/cmake/MetainfoScreenshots.cmake
  DEPENDS ${kestro_metainfo_source} ${PROJECT_SOURCE_DIR}/cmake/MetainfoScreenshots.cmake
  COMMENT "AppStream metadata"
  VERBATIM)
add_custom_target(kestro_metainfo ALL DEPENDS ${kestro_metainfo})
install(FILES ${kestro_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN ITEMS 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icons/kestro-tool-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME kestro-tool.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/icons/kestro-tool.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(FILES ${PROJECT_SOURCE_DIR}/res/udev/60-kestro-radar.rules
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Shell completion for kestro-cli, where bash-completion and zsh look for it.
install(FILES ${PROJECT_SOURCE_DIR}/res/completion/kestro-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kestro-cli)
install(FILES ${PROJECT_SOURCE_DIR}/res/completion/_kestro-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# Man pages carry the version and the build's date, which is SOURCE_DATE_EPOCH's when it is set
# (string(TIMESTAMP) honours it), so the same sources make the same pages. They are installed
# compressed, as Debian expects; -n keeps the archive reproducible.
string(TIMESTAMP kestro_man_date "%Y-%m-%d" UTC)
find_program(KESTRO_GZIP gzip REQUIRED)
set(kestro_man_pages)
foreach(page IN ITEMS kestro-cli.1 kestro-tool.1)
  set(source ${PROJECT_SOURCE_DIR}/docs/${page})
  set(dated ${PROJECT_BINARY_DIR}/docs/${page})
  set(compressed ${PROJECT_BINARY_DIR}/docs/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${dated} -DDATE=${kestro_man_date}
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/DateManPage.cmake
    COMMAND ${KESTRO_GZIP} -n -9 -f ${dated}
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/DateManPage.cmake
    COMMENT "Dating and compressing the man page ${page}"
    VERBATIM)
  list(APPEND kestro_man_pages ${compressed})
endforeach()
add_custom_target(kestro_man_pages ALL DEPENDS ${kestro_man_pages})
install(FILES ${kestro_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# For programs built against the imaging library: a pkg-config file and a CMake package. The
# pkg-config file is written when installing, for the prefix then in use.
set(kestro_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(kestro_pc_file ${PROJECT_BINARY_DIR}/pkgconfig/kestro-imaging.pc)
install(CODE "set(KESTRO_PC_IN \"${PROJECT_SOURCE_DIR}/cmake/kestro-imaging.pc.in\")
  set(KESTRO_PC_OUT \"${kestro_pc_file}\")
  set(KESTRO_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KESTRO_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/WritePkgConfig.cmake)
install(FILES ${kestro_pc_file} DESTINATION ${kestro_pc_dir})

set(kestro_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KestroImaging)
install(EXPORT KestroImagingTargets NAMESPACE Kestro:: DESTINATION ${kestro_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KestroImagingConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KestroImagingConfig.cmake
                              INSTALL_DESTINATION ${kestro_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KestroImagingConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KestroImagingConfig.cmake
              ${PROJECT_BINARY_DIR}/KestroImagingConfigVersion.cmake
        DESTINATION ${kestro_cmake_dir})
