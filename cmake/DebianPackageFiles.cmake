# SPDX-License-Identifier: GPL-3.0-or-later
# Run by `cpack -G DEB` once the install rules have filled the staging folder and before the package
# is made (CPACK_PRE_BUILD_SCRIPTS). It adds what only the Debian package carries and settles its
# Depends field:
#
#   - refuses to go on without a Maintainer that a package can carry;
#   - writes usr/share/doc/augurdex/changelog.Debian.gz from data/package/changelog.Debian.in, the
#     entry's text and date taken from this version's release in the packaged AppStream data;
#   - installs the lintian overrides;
#   - removes the compiler's notes (.comment, .note) from the programs, as Debian's own packages do;
#   - runs dpkg-shlibdeps on the programs and merges its answer with CPACK_AUGURDEX_DEPENDS_FLOORS,
#     one entry per package, the stronger version kept.
#
# The variables it reads come from the CPack configuration (cmake/Packaging.cmake); a variable given
# with `cpack -D NAME=VALUE` overrides it.

set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(prefix "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(package "${CPACK_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# ---- the Maintainer
set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
if(NOT maintainer MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  if(maintainer STREQUAL "")
    set(found "no Maintainer is set")
  else()
    set(found "the Maintainer \"${maintainer}\" is not \"Name <address>\"")
  endif()
  message(FATAL_ERROR
    "The Debian package needs a Maintainer, \"Name <address>\", and ${found}. Configure the build "
    "with -DAUGURDEX_PACKAGE_MAINTAINER=\"Name <address>\" (or set DEBFULLNAME and DEBEMAIL before "
    "the build folder is first configured), or give it to this run: "
    "cpack -G DEB -D CPACK_DEBIAN_PACKAGE_MAINTAINER=\"Name <address>\"")
endif()

# ---- the Debian changelog
set(metainfo "${prefix}/share/metainfo/${CPACK_AUGURDEX_APP_ID}.metainfo.xml")
file(READ "${metainfo}" xml)
string(FIND "${xml}" "<release version=\"${CPACK_PACKAGE_VERSION}\"" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${CPACK_AUGURDEX_APP_ID}.metainfo.xml has no <release> of version "
                      "${CPACK_PACKAGE_VERSION}: add one, newest first, with its date and what it brings")
endif()
string(SUBSTRING "${xml}" ${start} -1 release)
string(FIND "${release}" "</release>" end)
string(SUBSTRING "${release}" 0 ${end} release)
if(NOT release MATCHES "date=\"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\"")
  message(FATAL_ERROR "The release ${CPACK_PACKAGE_VERSION} in ${CPACK_AUGURDEX_APP_ID}.metainfo.xml "
                      "has no date=\"YYYY-MM-DD\"")
endif()
set(year ${CMAKE_MATCH_1})
math(EXPR month "1${CMAKE_MATCH_2} - 100")
math(EXPR day "1${CMAKE_MATCH_3} - 100")

# The day of the week (0 is Sunday), which a Debian changelog's date names.
set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR index "${month} - 1")
list(GET offsets ${index} offset)
set(y ${year})
if(month LESS 3)
  math(EXPR y "${y} - 1")
endif()
math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET weekdays ${weekday} weekday_name)
list(GET months ${index} month_name)
if(day LESS 10)
  set(day "0${day}")
endif()
set(date "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000")

# Appends TEXT, an item of the AppStream data, to the variable OUT as changelog lines: FIRST before the first line, the same width
# of spaces before the others, none longer than 80 columns.
function(append_wrapped out first text)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  # The XML's entities, their semicolons already turned into ${semicolon}.
  string(REPLACE "&lt${semicolon}" "<" text "${text}")
  string(REPLACE "&gt${semicolon}" ">" text "${text}")
  string(REPLACE "&quot${semicolon}" "\"" text "${text}")
  string(REPLACE "&apos${semicolon}" "'" text "${text}")
  string(REPLACE "&amp${semicolon}" "&" text "${text}")
  string(LENGTH "${first}" indent_width)
  string(REPEAT " " ${indent_width} indent)
  string(REPLACE " " ";" words "${text}")
  set(lines "${${out}}")
  set(line "${first}")
  set(empty TRUE)
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" width)
    if(empty)
      string(APPEND line "${word}")
      set(empty FALSE)
    elseif(width GREATER 80)
      string(APPEND lines "${line}\n")
      set(line "${indent}${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(APPEND lines "${line}\n")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The release's paragraphs become the entry's items, the points of its lists their sub-items.
# A semicolon would cut the text where CMake lists are made of it: it travels as a control
# character until the entry is written.
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" release "${release}")
set(changes "")
string(REGEX MATCHALL "<(p|li)>[^<]*</(p|li)>" items "${release}")
foreach(item IN LISTS items)
  if(item MATCHES "^<p>([^<]*)</p>$")
    append_wrapped(changes "  * " "${CMAKE_MATCH_1}")
  elseif(item MATCHES "^<li>([^<]*)</li>$")
    append_wrapped(changes "    - " "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(changes STREQUAL "")
  message(FATAL_ERROR "The release ${CPACK_PACKAGE_VERSION} in ${CPACK_AUGURDEX_APP_ID}.metainfo.xml "
                      "says nothing of what it brings: give it a <description>")
endif()
string(REGEX REPLACE "\n$" "" changes "${changes}")
string(REPLACE "${semicolon}" ";" changes "${changes}")

set(AUGURDEX_DEBIAN_VERSION "${version}")
set(AUGURDEX_CHANGES "${changes}")
set(AUGURDEX_MAINTAINER "${maintainer}")
set(AUGURDEX_DATE "${date}")
set(doc "${prefix}/share/doc/${package}")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/augurdex-package")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/debian" "${doc}")
configure_file("${CPACK_AUGURDEX_CHANGELOG_TEMPLATE}" "${work}/changelog.Debian" @ONLY)
# Compressed as Debian wants it: the best compression, no name or time stamp of the source.
execute_process(COMMAND gzip -9n -c "${work}/changelog.Debian"
                OUTPUT_FILE "${doc}/changelog.Debian.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the Debian changelog")
endif()
file(CHMOD "${doc}/changelog.Debian.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# ---- the lintian overrides
set(overrides "${prefix}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
configure_file("${CPACK_AUGURDEX_LINTIAN_OVERRIDES}" "${overrides}/${package}" COPYONLY)
file(CHMOD "${overrides}/${package}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# ---- the programs: the compiler's notes removed, and what they link
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${root}/*")
list(SORT staged)
set(programs "")
foreach(file IN LISTS staged)
  if(NOT IS_SYMLINK "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND programs "${file}")
    endif()
  endif()
endforeach()
if(NOT programs)
  message(FATAL_ERROR "The staged package holds no program")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_AUGURDEX_STRIP}" --remove-section=.comment --remove-section=.note
                          "${program}" RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}: ${error}")
  endif()
endforeach()

# dpkg-shlibdeps wants a debian/control where it runs; an empty one serves.
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${programs}
                WORKING_DIRECTORY "${work}"
                OUTPUT_VARIABLE substvars ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${error}")
endif()
set(found "${CMAKE_MATCH_1}")
# dpkg's own rules merge the two lists, as dpkg-gencontrol merges a control file's Depends with
# its substitutions: of two entries of one package, the one that implies the other stays.
set(merge_script [=[
use Dpkg::Deps;
my $deps = deps_parse(join(', ', grep { length } @ARGV)) or die "unreadable dependencies\n";
$deps->simplify_deps(Dpkg::Deps::KnownFacts->new());
$deps->sort();
print $deps->output(), "\n";
]=])
execute_process(COMMAND perl -e "${merge_script}" "${CPACK_AUGURDEX_DEPENDS_FLOORS}" "${found}"
                OUTPUT_VARIABLE depends ERROR_VARIABLE error RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR depends STREQUAL "")
  message(FATAL_ERROR "The dependencies could not be merged: ${error}")
endif()
file(REMOVE_RECURSE "${work}")

# The DEB generator reads these after this script.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
message(STATUS "Depends: ${depends}")
