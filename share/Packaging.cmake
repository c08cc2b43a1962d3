# The Debian package: `cpack -G DEB` in a build tree. The libraries the programs
# link are found by dpkg-shlibdeps; what they load at run time is listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZELAN <support@zelan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Telephone voice notification system")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The window system plugins, Qt's own Russian texts, the speech data, and the
# desktop's programs for opening the guide and mailing the developer report.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, espeak-ng-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, pulseaudio | pipewire-pulse")
include(CPack)
