# Where `cmake --install` puts the programs, their manual pages, and the editor's desktop entry and
# icon, laid out as the file system hierarchy expects; and the Debian package CPack makes from them.
include(GNUInstallDirs)

# The manual pages carry the version, so it is filled in here rather than kept by hand.
foreach(page kevo kevo-repair)
  configure_file(${PROJECT_SOURCE_DIR}/resources/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1
                 @ONLY)
endforeach()

install(TARGETS kevo-repair RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/kevo-repair.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET kevo)
  install(TARGETS kevo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/man/kevo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The file manager offers KEVO for the types the entry declares; the icon name there is "kevo".
  install(FILES ${PROJECT_SOURCE_DIR}/resources/kevo.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 32 64 128)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/kevo-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kevo.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/kevo.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(CPACK_PACKAGE_NAME kevo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}) # all four parts, not only the first three
set(CPACK_PACKAGE_VENDOR "KEVO maintainers")
set(CPACK_PACKAGE_CONTACT "KEVO maintainers <maintainers@users.noreply.c-seed-a418f472.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repairs Japanese e-mail text garbled by mismatched encodings")
set(CPACK_PACKAGE_INSTALL_DIRECTORY KEVO)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library packages the programs link against, as dpkg-shlibdeps finds them (needs dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET kevo)
  # Japanese glyphs for the window and print-outs, and Qt's own dialogs in Japanese.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic, qt6-translations-l10n")
endif()
# The long description; CPack puts the summary above it and indents it as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KEVO repairs Japanese mail text that arrived garbled because the sender and
the receiver used different encodings: JIS mail whose escape bytes survived
as =1B, base64 that hides Shift-JIS or JIS text, and text read in the
wrong character set.

This package holds the editor kevo, in which garbled text is opened or
pasted and repaired at the press of a button, and the command-line tool
kevo-repair, which runs the same repairs on files and pipes.")
include(CPack)
