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
