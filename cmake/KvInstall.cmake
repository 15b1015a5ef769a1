# What installs the program as a desktop program, beyond the executable and its data (editor/):
# the menu entry, the copyright file and the changelog, the icon in the hicolor theme as drawn and
# at fixed sizes, and the Debian package (`make package`).

install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/kinovanta.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The copyright file and the changelog, kept in packaging/, go to share/doc/kinovanta/. The program
# is packaged by its own maker, so the changelog is the package's only one and goes in as
# changelog.gz (gzip -9n: no name and no time stamp, so the same text makes the same file).
set(KV_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/kinovanta)
find_program(KV_GZIP gzip REQUIRED)
set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_command(OUTPUT ${_changelog}.gz
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${_changelog}
                   COMMAND ${KV_GZIP} -9nf ${_changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(kv_package_docs ALL DEPENDS ${_changelog}.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_changelog}.gz
        DESTINATION ${KV_DOC_INSTALL_DIR})

# The icon is drawn once, as SVG; the fixed sizes are rendered from it by the build.
find_program(KV_RSVG_CONVERT rsvg-convert REQUIRED)
set(KV_ICON_SVG ${CMAKE_SOURCE_DIR}/data/desktop/kinovanta.svg)
set(KV_ICON_SIZES 16 22 24 32 48 64 128 256)
set(_icons)
foreach(_size IN LISTS KV_ICON_SIZES)
  set(_dir ${CMAKE_BINARY_DIR}/icons/${_size}x${_size})
  add_custom_command(OUTPUT ${_dir}/kinovanta.png
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
                     COMMAND ${KV_RSVG_CONVERT} -w ${_size} -h ${_size} -o ${_dir}/kinovanta.png
                             ${KV_ICON_SVG}
                     DEPENDS ${KV_ICON_SVG} VERBATIM)
  list(APPEND _icons ${_dir}/kinovanta.png)
  install(FILES ${_dir}/kinovanta.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
add_custom_target(kv_icons ALL DEPENDS ${_icons})
install(FILES ${KV_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The Debian package, checked by lintian in `make package`. Its version is the program's, without a
# Debian revision, and packaging/changelog starts with an entry for it. Its dependencies are the
# packages of the shared libraries the executable links (found by dpkg-shlibdeps), the Qt platform
# plugins it loads and the icon theme it installs into; opening files with the desktop's programs
# wants xdg-open.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kinovanta)
set(CPACK_PACKAGE_VENDOR Quelto)
set(CPACK_PACKAGE_CONTACT "Quelto <support@kinovanta.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video editor for AVI movies")
set(CPACK_PACKAGE_DESCRIPTION
    "Kinovanta lays out clips, pictures, GIF animations, sounds and effects in\n\
time on a project tree and a timeline, with a preview with sound, key-framed\n\
overlays, titles, filters and transitions, and exports to AVI, Windows Media,\n\
animated GIF, WAV and picture sequences.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.kinovanta.example)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
