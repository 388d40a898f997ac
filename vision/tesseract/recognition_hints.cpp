/*
 * Maps a layout name to its enumerator by exact, case-sensitive comparison, so "Line" or an empty
 * name gives nullopt.
 */
#include "vision/tesseract/recognition_hints.h"

namespace quill {

std::optional<TextLayout> text_layout_from_name(std::string_view name) {
    if (name == "auto") return TextLayout::Auto;
    if (name == "line") return TextLayout::Line;
    if (name == "word") return TextLayout::Word;
    if (name == "block") return TextLayout::Block;
    return std::nullopt;
}

}  // namespace quill
