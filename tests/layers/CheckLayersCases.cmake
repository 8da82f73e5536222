# SPDX-License-Identifier: GPL-3.0-or-later
# Runs cmake/CheckLayers.cmake over small trees written into WORK_DIR: one it must pass, and one per
# refusal, each holding a single wrong include that the check must name.
# Run as: cmake -DCHECK_SCRIPT=<CheckLayers.cmake> -DWORK_DIR=<folder> -P CheckLayersCases.cmake

# A tree whose includes all keep the layers, in every folder the check reads.
set(good_files
  "src/lookup/commands.cpp|#include \"commands.h\"\n#include \"lookup/keylist.h\"\n#include <store/store.h>\n#include \"text/spaces.h\"\n#include <QString>\n#include <sys/stat.h>\n"
  "src/lookup/commands.h|#pragma once\n#include \"platform/platform.h\"\n"
  "src/session/lookupstate.h|#pragma once\n#include \"platform/platform.h\"\n"
  "src/webview/entryview.cpp|#include \"lookup/displaytext.h\"\n#include <session/lookupstate.h>\n"
  "src/mainwindow/mainwindow.cpp|#include \"lookup/commands.h\"\n"
  "src/text/spaces.cpp|#include \"spaces.h\"\n"
  "app/main.cpp|#include \"shell/appshell.h\"\n#include <desktop/realplatform.h>\n"
  "tools/dicttool.cpp|#include \"store/store.h\"\n"
  "tests/lookup/tst_commands.cpp|#include \"fixtures.h\"\n#include \"lookup/commands.h\"\n"
  "bench/bench_lookup.cpp|#include <benchmark/benchmark.h>\n"
  "fuzz/fuzz_store.cpp|#include \"store/store.h\"\n")
foreach(folder store platform ui shell desktop jet merge update dialogs)
  list(APPEND good_files "src/${folder}/.keep|")
endforeach()

# Each refusal: "<case>|<file>|<its text>|<what the message must say>".
set(cases
  "climbing quoted|src/lookup/commands.cpp|#include \"../session/lookupstate.h\"\n|src/lookup/commands.cpp: #include \"../session/lookupstate.h\" \\(a path that climbs out of a folder\\)"
  "climbing through a root|src/lookup/keylist.cpp|#include \"lookup/../session/lookupstate.h\"\n|src/lookup/keylist.cpp: .*\\(a path that climbs out of a folder\\)"
  "climbing angle in tests|tests/lookup/tst_x.cpp|#include <../../src/session/lookupstate.h>\n|tests/lookup/tst_x.cpp: .*\\(a path that climbs out of a folder\\)"
  "climbing in app|app/main.cpp|  #  include \"../src/shell/appshell.h\"\n|app/main.cpp: .*\\(a path that climbs out of a folder\\)"
  "climbing in tools|tools/dicttool.h|#include \"..\"\n|tools/dicttool.h: .*\\(a path that climbs out of a folder\\)"
  "climbing in bench|bench/benchdata.cpp|#include \"../tests/support/fixtures.h\"\n|bench/benchdata.cpp: .*\\(a path that climbs out of a folder\\)"
  "absolute in fuzz|fuzz/common.cpp|#include \"/work/src/store/store.h\"\n|fuzz/common.cpp: .*\\(an absolute path\\)"
  "wrong layer quoted|src/lookup/commands.h|#pragma once\n#include \"session/lookupstate.h\"\n|src/lookup/commands.h: .*\\(src/lookup may not use src/session\\)"
  "wrong layer angle|src/lookup/commands.h|#pragma once\n#include <session/lookupstate.h>\n|src/lookup/commands.h: .*\\(src/lookup may not use src/session\\)"
  "window includes window|src/webview/entryview.cpp|#include \"mainwindow/mainwindow.h\"\n|src/webview/entryview.cpp: .*\\(src/webview may not use src/mainwindow\\)"
  "bottom includes top|src/platform/platform.h|#include \"ui/webview.h\"\n|src/platform/platform.h: .*\\(src/platform may not use src/ui\\)"
  "folder without a layer|src/extra/extra.cpp|#include \"extra.h\"\n|src/extra: a folder without a layer")

# Writes the good tree into <dir>, then <file> with <text> over it (none when <file> is empty).
function(write_tree dir file text)
  file(REMOVE_RECURSE "${dir}")
  foreach(entry IN LISTS good_files)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} path)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${entry}" ${start} -1 content)
    file(WRITE "${dir}/${path}" "${content}")
  endforeach()
  if(file)
    file(WRITE "${dir}/${file}" "${text}")
  endif()
endfunction()

function(run_check dir result output)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${dir}" -P "${CHECK_SCRIPT}"
                  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} "${r}" PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

set(failures "")

write_tree("${WORK_DIR}/good" "" "")
run_check("${WORK_DIR}/good" result output)
if(NOT result EQUAL 0)
  string(APPEND failures "\n- the good tree was refused:\n${output}")
endif()

set(index 0)
foreach(entry IN LISTS cases)
  # The parts are split on "|", which none of the texts holds.
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  list(GET parts 2 text)
  list(GET parts 3 expected)
  math(EXPR index "${index} + 1")
  set(dir "${WORK_DIR}/case${index}")
  write_tree("${dir}" "${path}" "${text}")
  run_check("${dir}" result output)
  if(result EQUAL 0)
    string(APPEND failures "\n- ${name}: passed the check")
  elseif(NOT output MATCHES "${expected}")
    string(APPEND failures "\n- ${name}: refused without naming the include:\n${output}")
  else()
    # The message names the wrong include and nothing of the good tree.
    string(REGEX MATCHALL "(climbs out of a folder|an absolute path|may not use|without a layer)" named
           "${output}")
    list(LENGTH named count)
    if(NOT count EQUAL 1)
      string(APPEND failures "\n- ${name}: more than the one wrong include named:\n${output}")
    endif()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "CheckLayers.cmake:${failures}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "CheckLayers.cmake passed the good tree and refused all ${index} wrong includes")
