# SPDX-License-Identifier: GPL-3.0-or-later
# Each library of src/ gets an include folder of its own in the build tree, holding one link to its
# folder of src/:
#
#   build/include/lookup/lookup -> src/lookup
#
# That folder is the library's public include directory, and src/ is on no include path. A file
# therefore sees "lookup/keylist.h" (quoted or in angle brackets) only when its target links
# augurdex_lookup, directly or through a library that links it publicly; an include of a library
# the target does not link fails to compile, in every build and for every target. cmake/CheckLayers.cmake
# refuses what include paths cannot stop (a path that climbs with "..").

set(AUGURDEX_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

# augurdex_include_root(<target> [<folder>]): makes <target> export the include root of src/<folder>
# (by default the folder of the current CMakeLists.txt).
function(augurdex_include_root target)
  if(ARGC GREATER 1)
    set(folder ${ARGV1})
  else()
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  set(root ${AUGURDEX_INCLUDE_ROOTS}/${folder})
  file(MAKE_DIRECTORY ${root})
  # Made afresh at every configure, so a moved source tree never leaves a link to the old one.
  file(REMOVE ${root}/${folder})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
