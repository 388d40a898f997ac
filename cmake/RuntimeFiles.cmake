# Lays out the run-time files beside the executables: the decoder as bin/ffmpeg
# (a link to the system's) and the English trained data in bin/data/tessdata, so
# nothing is downloaded at run time on a machine set up by scripts/setup.
find_file(QUILL_TRAINEDDATA_SOURCE eng.traineddata
  PATHS /usr/share/tesseract-ocr/5/tessdata /usr/share/tesseract-ocr/4.00/tessdata
  NO_DEFAULT_PATH REQUIRED)
set(QUILL_BIN_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
# ffprobe beside it too: the interface reads a video's streams with it.
find_program(QUILL_SYSTEM_FFPROBE ffprobe REQUIRED)
add_custom_command(
  OUTPUT ${QUILL_BIN_DIR}/ffprobe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILL_BIN_DIR}
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${QUILL_SYSTEM_FFPROBE} ${QUILL_BIN_DIR}/ffprobe
  COMMENT "Placing ffprobe beside the executables")
add_custom_command(
  OUTPUT ${QUILL_BIN_DIR}/ffmpeg ${QUILL_BIN_DIR}/data/tessdata/eng.traineddata
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILL_BIN_DIR}/data/tessdata
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${QUILL_SYSTEM_FFMPEG} ${QUILL_BIN_DIR}/ffmpeg
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILL_TRAINEDDATA_SOURCE}
          ${QUILL_BIN_DIR}/data/tessdata/eng.traineddata
  DEPENDS ${QUILL_TRAINEDDATA_SOURCE}
  COMMENT "Placing ffmpeg and data/tessdata beside the executables")
add_custom_target(quill_runtime_files ALL
  DEPENDS ${QUILL_BIN_DIR}/ffmpeg ${QUILL_BIN_DIR}/ffprobe ${QUILL_BIN_DIR}/data/tessdata/eng.traineddata)

# The shipped configurations beside the executable, where the interface reads
# them (its resource folder), as the installed application has them.
file(GLOB QUILL_DEFAULT_CONFIGS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/default-configs/*.json)
set(quill_placed_configs)
foreach(config ${QUILL_DEFAULT_CONFIGS})
  get_filename_component(name ${config} NAME)
  add_custom_command(
    OUTPUT ${QUILL_BIN_DIR}/default-configs/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${config} ${QUILL_BIN_DIR}/default-configs/${name}
    DEPENDS ${config})
  list(APPEND quill_placed_configs ${QUILL_BIN_DIR}/default-configs/${name})
endforeach()
add_custom_target(quill_default_configs ALL DEPENDS ${quill_placed_configs})
add_dependencies(quill_runtime_files quill_default_configs)
