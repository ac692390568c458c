# Three Debian packages from the install components: korrin, libostrel1 and
# libostrel-dev. Run by scripts/package (cpack -G DEB).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korrin)
set(CPACK_PACKAGE_VENDOR "korrin developers")
set(CPACK_PACKAGE_CONTACT "${KORRIN_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "${KORRIN_HOMEPAGE}")
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL korrin ostrel ostrel_dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_KORRIN_PACKAGE_NAME korrin)
set(CPACK_DEBIAN_KORRIN_PACKAGE_SECTION net)
# Qt loads the SQLite driver as a plugin, which the library scan cannot see.
set(CPACK_DEBIAN_KORRIN_PACKAGE_DEPENDS "xdg-utils, fonts-liberation2, libqt6sql6-sqlite")
set(CPACK_DEBIAN_KORRIN_PACKAGE_RECOMMENDS "ppp | network-manager")
set(CPACK_COMPONENT_KORRIN_DESCRIPTION
"dial-up connection timer that counts charge units
korrin dials a NetworkManager connection, a pppd peer or a phone number
for a connection length chosen in charge units, counts the time left in a
small always-on-top strip, warns before the end and offers to extend by one
unit, hangs up by itself, books the units into the day's total and shows the
day's cost. It keeps a log of the last 30 connections and a history with
monthly totals and CSV export. An administrator can set a daily limit of units,
allow connections only at the reduced rate and protect the options with a
password.")

set(CPACK_DEBIAN_OSTREL_PACKAGE_NAME libostrel1)
set(CPACK_DEBIAN_OSTREL_PACKAGE_SECTION libs)
# A shlibs file for every package with a shared library: libostrel1 alone.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The library cache is refreshed by dpkg's trigger, not by maintainer scripts.
set(CPACK_DEBIAN_OSTREL_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/deb/libostrel1/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_OSTREL_DESCRIPTION
"tray icon control for Qt programs
Ostrel puts an icon with a tooltip into the desktop's notification area and
reports mouse actions on it as events. It is a self-registering control
library that control hosts load by class id, and offers the same control to
Qt code as the class ostrel::TrayIcon.
.
This package contains the shared library.")

set(CPACK_DEBIAN_OSTREL_DEV_PACKAGE_NAME libostrel-dev)
set(CPACK_DEBIAN_OSTREL_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_OSTREL_DEV_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_OSTREL_DEV_DEPENDS ostrel)
set(CPACK_COMPONENT_OSTREL_DEV_DESCRIPTION
"tray icon control for Qt programs - development files
Ostrel puts an icon with a tooltip into the desktop's notification area and
reports mouse actions on it as events.
.
This package contains the headers (the Qt class ostrel::TrayIcon, the
control's class and dispatch ids, the object model a host needs), the CMake
package (find_package(Ostrel), target Ostrel::Ostrel), the pkg-config file
ostrel.pc, and ostrel-host, a program that designs and runs forms holding
the control.")

include(CPack)
