# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in a build folder makes one Debian package per component:
#   kelmaro_<version>_<arch>.deb           the desktop monitor (component "desktop", not built
#                                          with KELMARO_GUI off)
#   kelmaro-exporter_<version>_<arch>.deb  the exporter, its systemd unit and its configuration
#                                          (component "exporter")
# Their dependencies are the libraries each program links, found by dpkg-shlibdeps, so they follow
# whatever Qt and Prometheus client they were built against.
set(CPACK_PACKAGE_NAME kelmaro)
set(CPACK_PACKAGE_VENDOR "Kelmaro")
set(CPACK_PACKAGE_CONTACT "Kelmaro developers <kelmaro@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENTS_ALL exporter)
if(KELMARO_GUI)
    list(PREPEND CPACK_COMPONENTS_ALL desktop)
endif()

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME kelmaro)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "Tandrel proxy Monitor: watch a Squid proxy cache live
Shows the reports of a Squid proxy's cache manager, and for active_requests a live table of every
client connection with its transfer speeds, grouped by client.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS squid)
# A connection's link opens through xdg-open, with Qt's own services where it is missing.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS xdg-utils)

set(CPACK_DEBIAN_EXPORTER_PACKAGE_NAME kelmaro-exporter)
set(CPACK_COMPONENT_EXPORTER_DESCRIPTION "Squid traffic per client and per user, for Prometheus
Polls Squid proxies' cache managers and serves, for Prometheus, the bytes each client and each user
moved, with bounded series, and each proxy's state. Runs as a systemd service of its own user.")
# The postinst makes the service's system user with adduser.
set(CPACK_DEBIAN_EXPORTER_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_EXPORTER_PACKAGE_SUGGESTS "squid, prometheus")
set(CPACK_DEBIAN_EXPORTER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/exporter/package/conffiles
    ${PROJECT_SOURCE_DIR}/exporter/package/postinst
    ${PROJECT_SOURCE_DIR}/exporter/package/prerm
    ${PROJECT_SOURCE_DIR}/exporter/package/postrm)
set(CPACK_DEBIAN_EXPORTER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

# Where each program comes from and under which license, in Debian's machine-readable form.
include(GNUInstallDirs)
if(KELMARO_GUI)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelmaro COMPONENT desktop)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelmaro-exporter COMPONENT exporter)
