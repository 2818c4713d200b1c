# Where `cmake --install` puts the programs, their manual pages, and the editor's desktop entry and
# icon, laid out as the file system hierarchy expects; and the Debian package CPack makes from them.
include(GNUInstallDirs)

# The manual pages carry the version, so it is filled in here rather than kept by hand; they are
# installed compressed, as man(1) and Debian policy expect (-n: no name or time in the gzip header,
# so a rebuild gives the same bytes).
find_program(GZIP gzip REQUIRED)
set(KEVO_MAN_PAGES)
foreach(page kevo kevo-repair)
  configure_file(${PROJECT_SOURCE_DIR}/resources/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1
                 @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1.gz
                     COMMAND ${GZIP} -9nf -k ${PROJECT_BINARY_DIR}/man/${page}.1
                     DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1
                     COMMENT "Compressing ${page}.1")
  list(APPEND KEVO_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(kevo_man_pages ALL DEPENDS ${KEVO_MAN_PAGES})
# The package's changelog, compressed the same way.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
                   COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/doc/changelog
                           ${PROJECT_BINARY_DIR}/doc/changelog
                   COMMAND ${GZIP} -9nf ${PROJECT_BINARY_DIR}/doc/changelog
                   DEPENDS ${PROJECT_SOURCE_DIR}/resources/doc/changelog)
add_custom_target(kevo_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)

install(TARGETS kevo-repair RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/kevo-repair.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kevo)

if(TARGET kevo)
  install(TARGETS kevo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/man/kevo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
# Stripped programs in the package, their debug symbols in a kevo-dbgsym package beside it: the
# split takes the symbols out of the programs as it strips them, so the installed files must still
# hold them (no CPACK_STRIP_FILES).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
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
