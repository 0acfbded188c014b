# SPDX-License-Identifier: GPL-3.0-or-later
# Runs at install time (cmake --install, and cpack for the package), once the install prefix is
# known: the systemd unit, naming the installed program and configuration, and the configuration
# file. For the prefix /usr (the package) they go to /lib/systemd/system and /etc/kelmaro-exporter,
# as Debian has them; for any other prefix under it. A configuration already there is kept.
# Set before it runs: KELMARO_UNIT_TEMPLATE, KELMARO_CONFIG_FILE, KELMARO_STAGING.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
    set(KELMARO_CONFDIR /etc/kelmaro-exporter)
    set(unitdir /lib/systemd/system)
else()
    set(KELMARO_CONFDIR "${prefix}/etc/kelmaro-exporter")
    set(unitdir "${prefix}/lib/systemd/system")
endif()
set(KELMARO_BINDIR "${prefix}/bin")
configure_file("${KELMARO_UNIT_TEMPLATE}" "${KELMARO_STAGING}/kelmaro-exporter.service" @ONLY)
file(INSTALL "${KELMARO_STAGING}/kelmaro-exporter.service" DESTINATION "${unitdir}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(EXISTS "$ENV{DESTDIR}${KELMARO_CONFDIR}/kelmaro-exporter.conf")
    message(STATUS "Kept: $ENV{DESTDIR}${KELMARO_CONFDIR}/kelmaro-exporter.conf")
else()
    file(INSTALL "${KELMARO_CONFIG_FILE}" DESTINATION "${KELMARO_CONFDIR}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
endif()
