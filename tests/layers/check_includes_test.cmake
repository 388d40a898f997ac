# cmake -DCHECK=<CheckIncludes.cmake> -DWORK=<folder> -P check_includes_test.cmake
# The include check over a small tree: the includes the layers allow pass, and
# each kind of wrong one is named with its file.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})

function(source path text)
  file(WRITE ${WORK}/${path} "${text}\n")
endfunction()

function(run_check out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${output}" PARENT_SCOPE)
endfunction()

# Allowed: each layer its own and those below, tools and tests anything.
source(common/error.h "#pragma once")
source(vision/imaging/image.h "#include \"common/error.h\"")
source(src/request/job.h "#include \"vision/imaging/image.h\"")
source(src/runner/run.cpp "#include \"request/job.h\"\n#include \"runner/run.h\"")
source(src/runner/run.h "#pragma once")
source(src/localhost/server.h "#include \"common/error.h\"")
source(src/shell/main.cpp "#include \"shell/window.h\"\n#include \"runner/run.h\"\n#include \"localhost/server.h\"\n#include \"shell_build_settings.h\"")
source(src/shell/window.h "#pragma once")
source(tools/job/main.cpp "#include \"sink.h\"\n#include \"shell/window.h\"")
source(tools/job/sink.h "#pragma once")
run_check(result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the allowed includes were refused:\n${text}")
endif()

# Refused, each with its file and reason.
source(vision/imaging/upward.cpp "#include \"runner/run.h\"")
source(src/localhost/sideways.cpp "#include \"vision/imaging/image.h\"")
source(common/relative.cpp "#include \"../vision/imaging/image.h\"")
source(src/shell/bare.cpp "#include \"window.h\"")
run_check(result text)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with wrong includes")
endif()
foreach(expected
    "vision/imaging/upward.cpp: \"runner/run.h\": the vision layer may include only common, vision"
    "src/localhost/sideways.cpp: \"vision/imaging/image.h\": the localhost layer may include only common, localhost"
    "common/relative.cpp: \"../vision/imaging/image.h\": relative include"
    "src/shell/bare.cpp: \"window.h\": spell it \"shell/window.h\"")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not report: ${expected}\nit said:\n${text}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
