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

# The Debian package: ostrel_<version>_amd64.deb. Libraries it links are found by dpkg-shlibdeps;
# the QML modules and the platform plugin it loads at run time are named here, because no linker
# sees them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Ostrel developers <developers@ostrel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "End-to-end encrypted messenger and wallet")
set(CPACK_PACKAGE_DESCRIPTION "Texts, files and payments to contacts, each one signed transaction \
of a small ledger, encrypted for both sides.")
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
