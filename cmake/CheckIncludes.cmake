# cmake -DSOURCE_DIR=<tree> -P CheckIncludes.cmake
# Fails naming every include that goes against the layers (see Layers.cmake):
# a layer including one above it or beside it, a relative include, or a
# header of a layer spelled by its bare name instead of "<layer>/<path>".
cmake_minimum_required(VERSION 3.25)

set(layers common vision request runner localhost shell)
set(may_include_common common)
set(may_include_vision common vision)
set(may_include_request common vision request)
set(may_include_runner common vision request runner)
set(may_include_localhost common localhost)
set(may_include_shell common vision request runner localhost shell)

# The layer of a file (by its path in the tree) and the folder the layer's
# headers are spelled from; "top" for tools, tests and bench.
function(layer_of relative out_layer out_base)
  if(relative MATCHES "^(common|vision)/")
    set(${out_layer} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${out_base} "" PARENT_SCOPE)
  elseif(relative MATCHES "^src/(request|runner|localhost|shell)/")
    set(${out_layer} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${out_base} "src/" PARENT_SCOPE)
  else()
    set(${out_layer} top PARENT_SCOPE)
    set(${out_base} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/common/*.h ${SOURCE_DIR}/common/*.cpp ${SOURCE_DIR}/vision/*.h ${SOURCE_DIR}/vision/*.cpp
  ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h.in
  ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp
  ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/bench/*.cpp)
set(problems "")
foreach(file ${sources})
  layer_of(${file} from from_base)
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    if(header MATCHES "(^|/)\\.\\.?/")
      string(APPEND problems "${file}: \"${header}\": relative include; spell it from its layer\n")
      continue()
    endif()
    if(header MATCHES "^([^/]+)/")
      set(to ${CMAKE_MATCH_1})
      if(to IN_LIST layers AND NOT from STREQUAL "top" AND NOT to IN_LIST may_include_${from})
        string(REPLACE ";" ", " allowed "${may_include_${from}}")
        string(APPEND problems "${file}: \"${header}\": the ${from} layer may include only ${allowed}\n")
      endif()
    elseif(NOT from STREQUAL "top" AND EXISTS ${SOURCE_DIR}/${folder}/${header})
      string(LENGTH "${from_base}" base_length)
      string(SUBSTRING "${folder}" ${base_length} -1 inside)
      string(APPEND problems "${file}: \"${header}\": spell it \"${inside}/${header}\"\n")
    endif()
  endforeach()
endforeach()
if(problems)
  message(NOTICE "Includes against the layers:\n${problems}")
  message(FATAL_ERROR "includes against the layers (listed above; see cmake/Layers.cmake)")
endif()
