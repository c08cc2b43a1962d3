# The Debian package: `cpack -G DEB` in a build tree. The libraries the programs
# link are found by dpkg-shlibdeps; what they load at run time is listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZELAN <support@zelan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Telephone voice notification system")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"An operator keeps a database of subscribers, marks who must be warned, picks
a voice message (recorded, or text spoken by speech synthesis) and starts a
notification: the program seizes every enabled line of the telephony boards,
dials the marked subscribers least-tried first, plays the message, takes a
touch-tone or hang-up confirmation and retries until the attempts or the time
run out. Every line is shown live, every call is logged, and each run gives
an Excel report.

The package holds the main program zelan, the log viewer zelan-logviewer,
the users administration zelan-usersadmin, the board test program virktest
with simulated local boards, zelan-prepare for preparing a program folder
from the command line, and a simulated line driver whose boards, lines and
call outcomes a simulator file sets.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ZELAN_PACKAGE_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Stripped programs; their symbols go to the zelan-dbgsym package.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/share/debian/FixInstalledSize.cmake
  ${CMAKE_SOURCE_DIR}/share/debian/FixDebugSymbols.cmake)
# The settings in /etc/zelan are conffiles; postinst makes the operators' group.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/share/debian/conffiles ${CMAKE_SOURCE_DIR}/share/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The window system plugins, Qt's own Russian texts, the speech data, and the
# desktop's programs for opening the guide and mailing the developer report.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, espeak-ng-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, pulseaudio | pipewire-pulse")
include(CPack)
