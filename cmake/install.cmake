# Where an installed program lives, and the Debian package made of it.
#
# Windows and portable installs keep the build's own layout (ostrel beside data/app). On Linux the
# program and its data/ folder go to lib/ostrel/, bin/ostrel links to it (the program finds data/
# beside its real path), and the desktop entry, icons and AppStream metainfo go to share/.

set(OSTREL_APP_ID "example.ostrel.Ostrel")
# Installing and packaging need the program only (scripts/package.sh builds it), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
string(TIMESTAMP OSTREL_RELEASE_DATE "%Y-%m-%d" UTC)

if(WIN32 OR APPLE)
  install(TARGETS ostrel RUNTIME DESTINATION .)
  install(TARGETS app LIBRARY DESTINATION data RUNTIME DESTINATION data)
  return()
endif()

include(GNUInstallDirs)
set(OSTREL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/ostrel)
install(TARGETS ostrel RUNTIME DESTINATION ${OSTREL_PROGRAM_DIR})
install(TARGETS app LIBRARY DESTINATION ${OSTREL_PROGRAM_DIR}/data)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ../${CMAKE_INSTALL_LIBDIR}/ostrel/ostrel ${CMAKE_BINARY_DIR}/install/ostrel SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/ostrel DESTINATION ${CMAKE_INSTALL_BINDIR})

set(OSTREL_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/linux)
set(OSTREL_ICONS ${CMAKE_SOURCE_DIR}/src/ui/assets/images)
install(FILES ${OSTREL_PACKAGING}/${OSTREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${OSTREL_PACKAGING}/${OSTREL_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/install/${OSTREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/${OSTREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${OSTREL_ICONS}/app_icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${OSTREL_APP_ID}.svg)
foreach(size 16 24 32 48 64 128 256 512)
  if(size EQUAL 512)
    set(png ${OSTREL_ICONS}/app_icon.png)
  else()
    set(png ${OSTREL_ICONS}/app_icon_${size}.png)
  endif()
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${OSTREL_APP_ID}.png)
endforeach()

# What a Debian package documents: the change log and the manual page (compressed the way
# Debian's tools do, without a time stamp, so that an unchanged tree gives the same files) and
# the copyright file. Made when CMake configures, again whenever their sources change.
find_program(OSTREL_GZIP gzip REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${OSTREL_PACKAGING}/changelog.in ${OSTREL_PACKAGING}/ostrel.1)
foreach(doc "changelog.in:changelog" "ostrel.1:ostrel.1")
  string(REPLACE ":" ";" parts ${doc})
  list(GET parts 0 source)
  list(GET parts 1 name)
  configure_file(${OSTREL_PACKAGING}/${source} ${CMAKE_BINARY_DIR}/install/${name} @ONLY)
  execute_process(COMMAND ${OSTREL_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/install/${name}
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/install/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/install/changelog.gz ${OSTREL_PACKAGING}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_BINARY_DIR}/install/ostrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${OSTREL_PACKAGING}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME ostrel)
# A stripped package also loses the sections nobody reads at run time (the compiler's notes),
# as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary \"${OSTREL_PROGRAM_DIR}/ostrel\" \"${OSTREL_PROGRAM_DIR}/data/app.so\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# The Debian package: ostrel_<version>_amd64.deb. Libraries it links are found by dpkg-shlibdeps;
# the QML modules and the platform plugin it loads at run time are named here, because no linker
# sees them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Ostrel developers <developers@ostrel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "End-to-end encrypted messenger and wallet")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION "Texts, files and payments to contacts, each one signed transaction
of a small ledger that pays the other party and carries the content encrypted
for both sides. The account is an RSA key pair made on the device; a local
database keeps the user's part of the ledger.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://ostrel.example")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, qml6-module-qtquick, qml6-module-qtqml, \
qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick-controls, \
qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, \
qml6-module-qtquick-dialogs, qml6-module-qt-labs-platform, qml6-module-qt-labs-folderlistmodel, \
qml6-module-qtcore, qml6-module-qtquick-shapes")
# The keyring library loads libsecret only when it is there (no link the package tools could see):
# without it the account key cannot be sealed by the desktop's keyring.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme, qt6-xdgdesktopportal-platformtheme, \
qt6-translations-l10n, fonts-noto-cjk, fonts-noto-color-emoji, libsecret-1-0")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only the program: tests, tools and benchmarks are not installed.
set(CPACK_STRIP_FILES ON)
include(CPack)
