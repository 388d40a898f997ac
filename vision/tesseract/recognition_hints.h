// What an OCR trigger tells the engine about the text it reads: the characters
// that may occur and how the text is laid out. Both narrow the engine's search;
// a HUD counter read as digits on one line is read right where the engine's
// general guess confuses a stylised 7 with a bracket.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill {

enum class TextLayout {
    Auto,   // the engine's own page segmentation (what it does without hints)
    Line,   // a single line of text
    Word,   // a single word
    Block,  // a single uniform block of text
};

struct RecognitionHints {
    std::string characters;  // the only characters the engine may return; empty: any
    TextLayout layout = TextLayout::Auto;

    bool operator==(const RecognitionHints&) const = default;
};

// "auto", "line", "word", "block"; nothing for any other name.
std::optional<TextLayout> text_layout_from_name(std::string_view name);

}  // namespace quill
