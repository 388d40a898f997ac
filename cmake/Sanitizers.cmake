# One switch turns on ASan + UBSan for everything this tree builds.
if(QUILL_SANITIZE)
  set(QUILL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${QUILL_SANITIZER_FLAGS})
  add_link_options(${QUILL_SANITIZER_FLAGS})
endif()
