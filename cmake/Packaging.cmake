# Installation (cmake --install) and the Debian package (CPack), included from the top CMakeLists.txt.
# cmake --install: the programs, the desktop entry, the icons, the AppStream data, the manual
# pages and the bash completion in the usual places; CPack makes the Debian package of them
# (scripts/package.sh).
# The package's documentation folder is its name's (Debian's rule), not the project's.
set(CMAKE_INSTALL_DOCDIR share/doc/kelpics)
include(GNUInstallDirs)
install(TARGETS kelpics RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(KELPICS_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(KELPICS_GENERATED ${PROJECT_BINARY_DIR}/generated)
# Manual pages and the changelog carry the version and are installed compressed, reproducibly.
set(KELPICS_GZIPPED)
foreach(page kelpics.1 kelpics-editor.1)
  configure_file(${KELPICS_PACKAGING}/man/${page} ${KELPICS_GENERATED}/${page} @ONLY)
  list(APPEND KELPICS_GZIPPED ${page})
endforeach()
configure_file(${KELPICS_PACKAGING}/changelog.in ${KELPICS_GENERATED}/changelog @ONLY)
list(APPEND KELPICS_GZIPPED changelog)
set(KELPICS_GZ_FILES)
foreach(name ${KELPICS_GZIPPED})
  add_custom_command(OUTPUT ${KELPICS_GENERATED}/${name}.gz
                     COMMAND gzip -9n -c ${KELPICS_GENERATED}/${name} > ${KELPICS_GENERATED}/${name}.gz
                     DEPENDS ${KELPICS_GENERATED}/${name} VERBATIM)
  list(APPEND KELPICS_GZ_FILES ${KELPICS_GENERATED}/${name}.gz)
endforeach()
add_custom_target(kelpics_docs ALL DEPENDS ${KELPICS_GZ_FILES})
install(FILES ${KELPICS_GENERATED}/kelpics.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KELPICS_PACKAGING}/kelpics.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kelpics)
install(FILES ${KELPICS_GENERATED}/changelog.gz ${KELPICS_PACKAGING}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(KELPICS_BUILD_GUI)
  install(TARGETS kelpics-editor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${KELPICS_GENERATED}/kelpics-editor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KELPICS_PACKAGING}/kelpics-editor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${KELPICS_PACKAGING}/icons/${size}x${size}/kelpics-editor.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  configure_file(${KELPICS_PACKAGING}/kelpics-editor.metainfo.xml.in ${KELPICS_GENERATED}/com.kelpics.editor.metainfo.xml
                 @ONLY)
  install(FILES ${KELPICS_GENERATED}/com.kelpics.editor.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: kelpics_VERSION_amd64.deb, its dependencies worked out from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelpics)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The KelPics Editor developers")
set(CPACK_PACKAGE_CONTACT "The KelPics Editor developers <editor@kelpics.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop editor for screen-shot based articles")
# The long description below the summary; CPack starts each line with a space ("." is an empty
# line of it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "KelPics Editor turns screen shots into articles: capture with a stay-on-top
window (or the desktop's screenshot portal on Wayland), mark the shots up with
numbered place marks, boxes, arrows, notes and redaction areas, arrange them
into numbered screens with captions and annotations, preview the article
through layouts and publish it to a WordPress blog over XML-RPC, or update the
post published before.
.
The package holds the window, kelpics-editor, and the command-line tool,
kelpics, which runs the same workflow without a window.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kelpics.com/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not found through the binaries: the marks' font, the text recognition's English data (libtesseract5
# itself is found through them), and the portal and the accessibility bus
# (recorded steps' captions) the window reaches at run time.
# libsecret is also found through the binaries; named here as the way to the secret store.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, tesseract-ocr-eng, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal, at-spi2-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
