# The Debian package: `cpack -G DEB` in the build folder makes augurdex_<version>-1_<arch>.deb from
# the install rules (the programs, the installed dictionaries and pages, the menu entry, the
# software centre's data, the icons and the manual pages; no tests, benchmarks or icon drawer).
set(AUGURDEX_PACKAGE_MAINTAINER "The Augurdex authors <packages@augurdex.example>"
    CACHE STRING "The Maintainer field of the Debian package")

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
# Dependencies come from the libraries the programs link. The version the linked symbols ask for
# says nothing of the format: files in the first releases' format need SQLCipher 4, which Debian 12
# has only in its backports suite.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlcipher1 (>= 4.6)")

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
