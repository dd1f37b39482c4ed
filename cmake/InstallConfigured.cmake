# Run by `cmake --install`: writes one packaging file with the paths of this installation and
# installs it. Set by the caller (cmake/Install.cmake): SORABEL_SOURCE, SORABEL_OUTPUT,
# SORABEL_DESTINATION (relative to the prefix, absolute, or under @SYSCONFDIR@),
# SORABEL_FILE_TYPE (FILES or PROGRAMS), SORABEL_VERSION, SORABEL_RELEASE_DATE, SORABEL_BINDIR,
# SORABEL_LIBEXECDIR.
set(prefix ${CMAKE_INSTALL_PREFIX})
# As GNUInstallDirs has it: /usr keeps its configuration in /etc, any other prefix in prefix/etc.
if(prefix STREQUAL "/usr")
  set(sysconfdir /etc)
else()
  set(sysconfdir ${prefix}/etc)
endif()
set(SORABEL_LAUNCHER ${prefix}/${SORABEL_BINDIR}/sorabel)
set(SORABEL_APP_BINARY ${prefix}/${SORABEL_LIBEXECDIR}/sorabel/sorabel)
set(SORABEL_SERVER_BINARY ${prefix}/${SORABEL_BINDIR}/sorabel-server)
set(SORABEL_SERVER_ENV_FILE ${sysconfdir}/default/sorabel-server)
set(SORABEL_SYSTEM_UNIT_LINK
    ${sysconfdir}/systemd/system/multi-user.target.wants/sorabel-server.service)

string(REPLACE "@SYSCONFDIR@" "${sysconfdir}" destination "${SORABEL_DESTINATION}")
if(NOT IS_ABSOLUTE "${destination}")
  set(destination ${prefix}/${destination})
endif()
configure_file(${SORABEL_SOURCE} ${SORABEL_OUTPUT} @ONLY)
if(SORABEL_FILE_TYPE STREQUAL "PROGRAMS")
  file(INSTALL ${SORABEL_OUTPUT} DESTINATION ${destination}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
else()
  file(INSTALL ${SORABEL_OUTPUT} DESTINATION ${destination})
endif()
