# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in the build folder makes augurdex_<version>-1_<arch>.deb from
# the install rules (the programs, the installed dictionaries and pages, the menu entry, the
# software centre's data, the icons and the manual pages; no tests, benchmarks or icon drawer).
#
# The Maintainer is whoever makes the package: by default the packager's DEBFULLNAME and DEBEMAIL,
# as Debian's own tools take them (DEBEMAIL may also be "Name <address>" by itself). Without them
# the build has none, and `cpack -G DEB` stops and says how to give one.
set(maintainer "")
if("$ENV{DEBEMAIL}" MATCHES "<")
  set(maintainer "$ENV{DEBEMAIL}")
elseif(NOT "$ENV{DEBEMAIL}" STREQUAL "" AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
  set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(AUGURDEX_PACKAGE_MAINTAINER "${maintainer}"
    CACHE STRING "The Maintainer field of the Debian package: \"Name <address>\"")
if(AUGURDEX_PACKAGE_MAINTAINER STREQUAL "")
  message(STATUS "No Maintainer for the Debian package: set AUGURDEX_PACKAGE_MAINTAINER to make one")
endif()

set(CPACK_PACKAGE_NAME augurdex)
set(CPACK_PACKAGE_VENDOR "The Augurdex authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dictionary of divination terms")
# The long description as Debian shows it: lines within 80 columns, an empty line between
# paragraphs.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Augurdex looks up the terms of astrology, tarot, runes, psychic terms,\n"
    "numerology and dream interpretation. Type a keyword, pick one dictionary\n"
    "or all of them, and read the entry of a term beside the key list; a term\n"
    "found nowhere goes to a web search inside the program.\n"
    "\n"
    "Each user's dictionaries live in their own data folder, filled from the\n"
    "installed ones, so that merging an update file needs no administrator.\n"
    "augurdex-dict makes, prints and merges dictionary files from the command\n"
    "line.")
set(CPACK_PACKAGE_CONTACT ${AUGURDEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs ship without their debugging information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${AUGURDEX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Dependencies come from the libraries the programs link, found by dpkg-shlibdeps in
# cmake/DebianPackageFiles.cmake. The version the linked symbols ask for says nothing of the format:
# files in the first releases' format need SQLCipher 4, which Debian 12 has only in its backports
# suite. That floor is merged into the found entry of the same package rather than added beside it,
# which CPack's own dpkg-shlibdeps step would do.
set(CPACK_AUGURDEX_DEPENDS_FLOORS "libsqlcipher1 (>= 4.6)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# The rune entries show the runes themselves, which the desktop's usual fonts lack.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-junicode | fonts-noto-core")

# What only the Debian package carries, added to the staged files before the package is made: its
# changelog, its lintian overrides, the programs' compiler notes removed, and the Depends field.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackageFiles.cmake)
set(CPACK_AUGURDEX_APP_ID ${AUGURDEX_APP_ID})
set(CPACK_AUGURDEX_CHANGELOG_TEMPLATE ${CMAKE_SOURCE_DIR}/data/package/changelog.Debian.in)
set(CPACK_AUGURDEX_LINTIAN_OVERRIDES ${CMAKE_SOURCE_DIR}/data/package/lintian-overrides)
set(CPACK_AUGURDEX_STRIP ${CMAKE_STRIP})

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
