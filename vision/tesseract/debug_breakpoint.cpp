/*
 * Logs a message, writes the image to a fixed file name beside the executable and blocks the
 * caller until a line arrives on standard input or the input ends.
 */
#include "vision/tesseract/debug_breakpoint.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <stb_image_write.h>

#include "common/log.h"
#include "common/platform/executable_dir.h"

namespace quill {

namespace {

// Reads up to and including the next line break; end of input is not an error.
Status wait_for_line() {
    for (;;) {
        // Kept as int so that EOF stays distinct from every byte value.
        const int c = std::fgetc(stdin);
        if (c == '\n') return {};
        if (c == EOF) {
            if (std::ferror(stdin)) return fail(Error::from_errno(errno));
            return {};
        }
    }
}

}  // namespace

Status debug_breakpoint(std::string_view message, const PixelImage& image) {
    log_out(message);
    auto dir = executable_dir();
    if (!dir) return fail(dir.error());
    const std::filesystem::path path = *dir / "debug-image.bmp";
    // Expects 4 bytes per pixel without row padding, so 224 x 224 needs 200,704 bytes. A zero
    // result means failure, which returns before any waiting.
    if (stbi_write_bmp(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                                        image.pixels.data()) == 0) {
        return fail(Error("could not write the debug image " + path.string(), ErrorKind::io));
    }
    log_out("[debug] Preview image saved to " + path.string() + "\n");
    log_out("[debug] Press any key to continue...\n");
    return wait_for_line();
}

}  // namespace quill
