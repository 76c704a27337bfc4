# What `cmake --install` puts in place and what `cpack -G DEB` packs: the
# program, its manual page, the copyright file and changelog, and the
# examples for the nightly run. The board maker and the tests stay in the
# build folder.
include(GNUInstallDirs)

install(TARGETS twrgstr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian ships manual pages compressed; -n keeps the name and time out of
# the gzip header, so the same page gives the same package.
set(TW_MAN_GZ ${CMAKE_BINARY_DIR}/twrgstr.1.gz)
add_custom_command(
  OUTPUT ${TW_MAN_GZ}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/doc/twrgstr.1 > ${TW_MAN_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/twrgstr.1
  COMMENT "Compressing the manual page")
add_custom_target(manpage ALL DEPENDS ${TW_MAN_GZ})
install(FILES ${TW_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright file and the changelog every Debian package carries. The
# version has no Debian revision, which makes it a native package, whose
# changelog is changelog.gz (changelog.Debian.gz belongs to a package of
# someone else's upstream source). Compressed like the manual page.
set(TW_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${TW_CHANGELOG_GZ}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${TW_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${TW_CHANGELOG_GZ})

install(FILES README.md cmake/debian/copyright ${TW_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES contrib/twrgstr-event.service contrib/twrgstr-event.timer contrib/crontab.example
              contrib/twrgstr.logrotate
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME twrgstr)
set(CPACK_PACKAGE_VENDOR "Tarnwick sysop tools team")
set(CPACK_PACKAGE_CONTACT "Tarnwick sysop tools team <sysop@tarnwick.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "subscription manager for the Tarnwick bulletin board")
# The extended description, below the summary line; CPack indents it and
# marks the empty line for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "twrgstr sells time at a security level to the users of a Tarnwick board.
In a full-screen console the sysop finds a user, subscribes them for whole
years at a new level, changes or kills the subscription. An unattended
nightly run puts every user whose time is up back to a given level and
leaves each subscriber a renewal notice a month before the end.

It works on the board's own files (TWUSERS.DAT, REGISTER.DAT) in place,
keeping every record and every byte it does not own, and never loses a
record when a change is interrupted.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read off the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
