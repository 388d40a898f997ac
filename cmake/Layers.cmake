# The C++ layers and which way their includes go:
#
#   common <- vision <- request <- runner <- shell
#   common <- localhost <- shell
#   tools, tests and bench on top of everything.
#
# Each library's include root holds its own layer only (a folder in the build
# tree with one link, <layer> -> the layer's sources); a library sees the
# layers below it through the libraries it links, and nothing above it. Every
# header of a layer is spelled "<layer>/<path>", from everywhere, its own layer
# included. The include check (CheckIncludes.cmake) runs before any library
# compiles, so a wrong-direction include, a relative one or a header of a layer
# spelled by its bare name stops the build with the file and line.

set(QUILL_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# quill_layer_include_root(target layer folder): `target`'s public include root
# is the one of `layer`, whose headers are in `folder`.
function(quill_layer_include_root target layer folder)
  set(root ${QUILL_INCLUDE_ROOTS}/${layer})
  if(NOT IS_SYMLINK ${root}/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${folder} ${root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
  add_dependencies(${target} quill_include_check)
endfunction()

file(GLOB_RECURSE quill_checked_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/common/*.h ${PROJECT_SOURCE_DIR}/common/*.cpp
  ${PROJECT_SOURCE_DIR}/vision/*.h ${PROJECT_SOURCE_DIR}/vision/*.cpp
  ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h.in
  ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/tools/*.cpp
  ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp
  ${PROJECT_SOURCE_DIR}/bench/*.h ${PROJECT_SOURCE_DIR}/bench/*.cpp)
set(quill_include_stamp ${CMAKE_BINARY_DIR}/include-check.stamp)
add_custom_command(
  OUTPUT ${quill_include_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${quill_include_stamp}
  DEPENDS ${quill_checked_sources} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
  COMMENT "Checking that includes follow the layers"
  VERBATIM)
add_custom_target(quill_include_check ALL DEPENDS ${quill_include_stamp})
