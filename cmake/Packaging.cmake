# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in a build folder makes kelmaro_<version>_<arch>.deb. Its dependencies are the
# libraries the program links, found by dpkg-shlibdeps, so they follow whatever Qt it was built
# against.
set(CPACK_PACKAGE_NAME kelmaro)
set(CPACK_PACKAGE_VENDOR "Kelmaro")
set(CPACK_PACKAGE_CONTACT "Kelmaro developers <kelmaro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tandrel proxy Monitor: watch a Squid proxy cache live")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows the reports of a Squid proxy's cache manager, and for active_requests a live table \
of every client connection with its transfer speeds, grouped by client.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS squid)
# A connection's link opens through xdg-open, with Qt's own services where it is missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)

# Where the program comes from and under which license, in Debian's machine-readable form.
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelmaro)
