# SPDX-License-Identifier: GPL-3.0-or-later
# Builds augurdex_lookup from the real sources in WORK_DIR three times (see CMakeLists.txt) and
# fails unless the include of a header of a library it does not link, and only that, stops the
# build with the compiler's own error.
# Run as: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=... [-DCXX_LAUNCHER=...]
#               [-DBUILD_TYPE=...] -P LayerWall.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(configure_args -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  -DAUGURDEX_BUILD_TESTS=OFF -DAUGURDEX_BUILD_BENCH=OFF -DAUGURDEX_BUILD_FUZZ=OFF
  # A static library needs nothing of the libraries it links to be built itself.
  -DCMAKE_OPTIMIZE_DEPENDENCIES=ON)
if(CXX_LAUNCHER)
  list(APPEND configure_args "-DCMAKE_CXX_COMPILER_LAUNCHER=${CXX_LAUNCHER}")
endif()
if(BUILD_TYPE)
  list(APPEND configure_args "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()

# Configures with the given probe ("" for none) and builds augurdex_lookup, going on past the first
# failing source so that both spellings of the probe are compiled. Sets <result> and <output>.
function(build_lookup probe result output)
  execute_process(COMMAND "${CMAKE_COMMAND}" ${configure_args} "-DAUGURDEX_LAYER_PROBE=${probe}"
                  RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "Configuring with AUGURDEX_LAYER_PROBE=\"${probe}\" failed:\n${out}")
  endif()
  set(keep_going "")
  if(GENERATOR MATCHES "Ninja")
    set(keep_going -- -k 0)
  elseif(GENERATOR MATCHES "Makefiles")
    set(keep_going -- -k)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}" --target augurdex_lookup ${keep_going}
                  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} "${built}" PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# The library as it is.
build_lookup("" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "augurdex_lookup does not build without a probe:\n${output}")
endif()

# An include of a library that lookup links, in both spellings: the probe itself builds.
build_lookup("augurdex_lookup:store/store.h" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "augurdex_lookup does not build with an include of store/store.h:\n${output}")
endif()

# An include of a library that lookup does not link: each spelling fails on the missing header.
build_lookup("augurdex_lookup:session/lookupstate.h" result output)
if(result EQUAL 0)
  message(FATAL_ERROR "augurdex_lookup builds with an include of session/lookupstate.h:\n${output}")
endif()
foreach(spelling quoted angle)
  # GCC's words, then clang's.
  if(NOT output MATCHES "probe_${spelling}\\.cpp:[0-9:]+ fatal error: (session/lookupstate\\.h: No such file or directory|'session/lookupstate\\.h' file not found)")
    message(FATAL_ERROR "probe_${spelling}.cpp did not fail on the missing header session/lookupstate.h:\n${output}")
  endif()
endforeach()
# Nothing else failed: the library's own sources still compiled.
string(REGEX MATCHALL "error:" errors "${output}")
list(LENGTH errors error_count)
if(NOT error_count EQUAL 2)
  message(FATAL_ERROR "Expected the two probes' errors alone:\n${output}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "augurdex_lookup compiles an include of store/ and refuses one of session/")
