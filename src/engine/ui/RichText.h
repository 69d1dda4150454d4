#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/core/Color32.h"

namespace engine {

/// A stretch of a text's characters drawn in one style on one line.
struct TextRun {
    /// Where the characters are in the source text (tags excluded).
    std::size_t offset = 0;
    std::size_t length = 0;
    int size = 0;
    Color32 color;
    bool bold = false;
    /// Line number, from 0.
    int line = 0;
};

/// Reads the UI text markup (see Text): line breaks, size, colour and bold tags.
class RichText {
public:
    /// Replaces `runs` with the styled runs of `text`, in order. Every line has at least one
    /// run (an empty one for an empty line), so its height is known.
    static void Parse(std::string_view text, int size, Color32 color, bool bold,
                      std::vector<TextRun>& runs);
};

}  // namespace engine
