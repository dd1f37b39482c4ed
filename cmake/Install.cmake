# Install rules for both programs and their data, so any distribution can package Sorabel the
# same way (`make deb` builds Debian's packages from them). Targets are referred to by name.
include(GNUInstallDirs)

set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_out ${PROJECT_BINARY_DIR}/packaging)
# The application's id: the name of its desktop entry, icon and AppStream component.
set(SORABEL_APP_ID id.sorabel.Sorabel)

# systemd's own folders when its pkg-config file says where they are (e.g. /lib/systemd/system
# on Debian 12), else the usual places under the prefix.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(systemd_unit_dir systemd systemdsystemunitdir)
  pkg_get_variable(systemd_sysusers_dir systemd sysusersdir)
endif()
if(NOT systemd_unit_dir)
  set(systemd_unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
if(NOT systemd_sysusers_dir)
  set(systemd_sysusers_dir ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d)
endif()
set(SORABEL_SYSTEMD_UNIT_DIR ${systemd_unit_dir} CACHE PATH "Where the systemd unit goes")
set(SORABEL_SYSUSERS_DIR ${systemd_sysusers_dir} CACHE PATH "Where the sysusers.d file goes")

# Files that name installed paths are written at install time, for the prefix installed to
# (`cmake --install build --prefix /usr`), not the one the build folder was configured with.
function(sorabel_install_configured source destination)
  cmake_parse_arguments(A "PROGRAM" "RENAME;COMPONENT" "" ${ARGN})
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  if(A_RENAME)
    set(name ${A_RENAME})
  endif()
  set(type FILES)
  if(A_PROGRAM)
    set(type PROGRAMS)
  endif()
  install(CODE "
    set(SORABEL_SOURCE \"${source}\")
    set(SORABEL_OUTPUT \"${pkg_out}/installed/${name}\")
    set(SORABEL_DESTINATION \"${destination}\")
    set(SORABEL_FILE_TYPE ${type})
    set(SORABEL_VERSION \"${PROJECT_VERSION}\")
    set(SORABEL_RELEASE_DATE \"${SORABEL_RELEASE_DATE}\")
    set(SORABEL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(SORABEL_LIBEXECDIR \"${CMAKE_INSTALL_LIBEXECDIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallConfigured.cmake\")"
    COMPONENT ${A_COMPONENT})
endfunction()

if(TARGET sorabel)
  # The program itself lives in libexec: `sorabel` on PATH is its launcher, which finds or
  # starts the account service first. Everything here is the component "sorabel", the
  # service's files the component "sorabel-server" (one Debian package each).
  install(TARGETS sorabel RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sorabel COMPONENT sorabel)
  sorabel_install_configured(${pkg}/sorabel-launcher.in ${CMAKE_INSTALL_BINDIR} PROGRAM
                             RENAME sorabel COMPONENT sorabel)
  sorabel_install_configured(${pkg}/${SORABEL_APP_ID}.desktop.in
                             ${CMAKE_INSTALL_DATADIR}/applications COMPONENT sorabel)
  sorabel_install_configured(${pkg}/${SORABEL_APP_ID}.metainfo.xml.in
                             ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT sorabel)
  install(FILES ${pkg}/sorabel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sorabel)

  # The menu icon in the hicolor sizes, rendered from the logo at build time.
  find_program(SORABEL_RSVG_CONVERT rsvg-convert REQUIRED)
  set(logo ${PROJECT_SOURCE_DIR}/ui/assets/logo.svg)
  set(icons "")
  foreach(size 16 22 24 32 48 64 128 256 512)
    set(icon ${pkg_out}/icons/${size}x${size}/${SORABEL_APP_ID}.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/icons/${size}x${size}
      COMMAND ${SORABEL_RSVG_CONVERT} --width ${size} --height ${size} --format png
              --output ${icon} ${logo}
      DEPENDS ${logo}
      VERBATIM)
    list(APPEND icons ${icon})
    install(FILES ${icon}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT sorabel)
  endforeach()
  add_custom_target(sorabel_icons ALL DEPENDS ${icons})
  install(FILES ${logo} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${SORABEL_APP_ID}.svg COMPONENT sorabel)
endif()

if(TARGET sorabel-server)
  install(TARGETS sorabel-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sorabel-server)
  install(FILES ${pkg}/sorabel-server.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sorabel-server)
  sorabel_install_configured(${pkg}/sorabel-server.service.in ${SORABEL_SYSTEMD_UNIT_DIR} COMPONENT sorabel-server)
  install(FILES ${pkg}/sorabel-server.sysusers DESTINATION ${SORABEL_SYSUSERS_DIR}
          RENAME sorabel-server.conf COMPONENT sorabel-server)
  sorabel_install_configured(${pkg}/sorabel-server.default @SYSCONFDIR@/default
                             RENAME sorabel-server COMPONENT sorabel-server)
endif()
