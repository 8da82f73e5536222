# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the includes of every source folder (src, app, tools, tests, bench, fuzz).
# Run as: cmake -DSOURCE_DIR=<top of the repository> -P CheckLayers.cmake
#
# The compiler keeps the layers already: each library's headers are on the include path only of
# the targets that link it (cmake/IncludeRoots.cmake), so "session/lookupstate.h" does not compile
# in src/lookup, whether written with quotes or angle brackets. This check adds what include paths
# cannot do:
#
# - It refuses every include whose path climbs with ".." ("../session/lookupstate.h" is found
#   next to the including file, or through an include root's link, whatever the target links)
#   and every absolute path, in all the folders above.
# - It reads every header and source file of src/, including those no target compiles, against
#   the table below, in both spellings, and names the file and the rule instead of a missing file.
# - It keeps the rule that is a choice rather than a link: the window folders (mainwindow, webview,
#   update, dialogs) never include each other, even if a link were added that would let them.
#   A window asks for another through the navigator, which the shell implements.
#
# Each folder of src/ lists the folders it may include from (its own always). A list never holds
# more than the library sees through its links (directly, or through a library it links publicly)
# and may hold less: what a library may see and what it uses are both written down.
set(allowed_text     "")
set(allowed_jet      "")
set(allowed_history  "")
set(allowed_store    jet)
set(allowed_platform "")
set(allowed_session  platform store)
set(allowed_lookup   text store platform)
set(allowed_merge    store)
set(allowed_ui       platform)
set(allowed_desktop  platform ui)
set(allowed_mainwindow lookup text session ui platform store)
set(allowed_webview  lookup text session ui platform)
set(allowed_update   merge session ui platform store)
set(allowed_dialogs  session history ui platform)
set(allowed_shell    mainwindow webview update dialogs lookup text history merge session ui platform store)

set(checked_folders src app tools tests bench fuzz)
set(include_line "^[ \t]*#[ \t]*include[ \t]*[\"<]")

set(problems "")
foreach(top IN LISTS checked_folders)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${top}/*.h" "${SOURCE_DIR}/${top}/*.hpp" "${SOURCE_DIR}/${top}/*.cpp"
                          "${SOURCE_DIR}/${top}/*.c")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    file(STRINGS "${file}" includes REGEX "${include_line}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "${include_line}([^\">]*).*" "\\1" path "${line}")
      if(path MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND problems "\n  ${shown}: ${line} (a path that climbs out of a folder)")
      elseif(path MATCHES "^/")
        string(APPEND problems "\n  ${shown}: ${line} (an absolute path)")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB folders RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/src/${folder}")
    continue()
  endif()
  if(NOT DEFINED allowed_${folder})
    string(APPEND problems "\n  src/${folder}: a folder without a layer in cmake/CheckLayers.cmake")
    continue()
  endif()
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${folder}/*.h" "${SOURCE_DIR}/src/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "${include_line}[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "${include_line}([a-z]+)/.*" "\\1" used "${line}")
      if(used STREQUAL folder OR NOT IS_DIRECTORY "${SOURCE_DIR}/src/${used}")
        continue()
      endif()
      list(FIND allowed_${folder} "${used}" found)
      if(found EQUAL -1)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND problems "\n  ${shown}: ${line} (src/${folder} may not use src/${used})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes across the layers (see docs/architecture.md):${problems}")
endif()
