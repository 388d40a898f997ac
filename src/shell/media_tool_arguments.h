// The argument lists the page may start the bundled ffmpeg and ffprobe with:
// only the options the interface's own commands use, every input and output a
// local file, filter graphs made only of filters that read no file. Anything
// else is refused before a process starts, so the page can neither reach the
// network (an http:// input or output, a concat list naming one) nor run a
// filter or muxer that opens other files.
//
// Pure functions, no I/O; callable from any thread.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace quill::shell {

// `args` as it is to be run: each input (ffmpeg's `-i`, ffprobe's file) and
// ffmpeg's output preceded by `-protocol_whitelist file`, so nothing they
// open, including the files a concat list names, can use another protocol.
// An Error naming the first argument that is not in the allowed forms:
// an unknown option, a value that is a path or address where a plain value
// belongs, an input or output that is not an absolute path (or file: URL),
// a filter outside the frame-only set (crop, scale, setsar, split, overlay,
// trim, atrim, setpts, asetpts, pad, fps, format, aformat, concat, xfade,
// acrossfade, anullsrc; drawtext only with its text from an absolute .txt
// path, a font file and expansion=none), or a format other than concat
// (input) and mpegts (output).
Result<std::vector<std::string>> local_media_tool_arguments(const std::string& program,
                                                            const std::vector<std::string>& args);

}  // namespace quill::shell
