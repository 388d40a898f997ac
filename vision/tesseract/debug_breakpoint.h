// Step-by-step inspection of the OCR preparation (debug mode only).
#pragma once

#include <string_view>

#include "common/error.h"
#include "vision/imaging/pixel_image.h"

namespace quill {

// Writes `message` to standard output, saves `image` as "debug-image.bmp" beside
// the running executable (overwriting), logs where, and blocks the calling thread
// until a line (Enter) arrives on standard input; end of input also continues.
// Errors: the executable's folder unknown, the BMP not written, a read failure.
Status debug_breakpoint(std::string_view message, const PixelImage& image);

}  // namespace quill
