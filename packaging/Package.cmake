# The Debian package: `cpack -G DEB` in the build directory (or `cmake
# --build build --target package`) makes build/kprkvxxtty_<version>_<arch>.deb
# from the same install() rules as `cmake --install`, with the tool
# directory at /opt/kvxx. Stage.cmake then adds what Debian expects around
# it: the programs on the PATH as links, the manual pages compressed below
# /usr/share/man, the copyright and changelog. The maintainer scripts in
# deb/ set up and take away what the package does not ship.
file(STRINGS ${CMAKE_SOURCE_DIR}/common/utils.cc KV_VERSION_LINE REGEX "^const char KvVersion\\[\\] = ")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" KV_VERSION "${KV_VERSION_LINE}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kprkvxxtty)
set(CPACK_PACKAGE_VERSION ${KV_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/kvxx)
set(CPACK_PACKAGE_CONTACT "kprkvxxtty maintainers <kprkvxxtty@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print front-end for Ostrel 73xx colour laser printers")
set(CPACK_PACKAGE_DESCRIPTION
    "kprkvxxtty turns documents (PostScript, PDF, text, images) and the
printer features a user picks within the PPD file's constraints into one
print job for the Ostrel 73xx networked PostScript colour laser printers,
and hands it to CUPS, LPRng or straight to the printer. It is a
command-line print tool, a spooler filter, a print dialog on a text
terminal or on X11, and a fax sender. The tool directory is /opt/kvxx;
kvqadmin sets up queues.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program runs: text through a2ps, images through netpbm, PDF
# through poppler's pdftops, checks and previews through ghostscript.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript, netpbm, a2ps, poppler-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, cups-client, lprng")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/deb/postinst
    ${CMAKE_SOURCE_DIR}/packaging/deb/prerm
    ${CMAKE_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(KV_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/Stage.cmake)
# Stage.cmake reads these from the CPack configuration.
set(CPACK_KV_PACKAGING_DIR ${KV_PACKAGING_DIR})
set(CPACK_KV_PATH_PROGRAMS "bin:kprkvxxtty;bin:kvppd;bin:kvdb;bin:xmtdemo;sbin:kvqadmin")
include(CPack)
