#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

/// Outside text (an option's value, a line of a file, a path) as an error message may show it:
/// short, on one line, and with nothing a terminal would act on.
class MessageText {
public:
    MessageText() = delete;

    /// At most `mostShown` characters of `text`, then "..." when there was more. Control bytes,
    /// DEL and bytes that are not well-formed UTF-8 show as '?'; other UTF-8 characters (an
    /// accented name in a path) stay as they are.
    static std::string Printable(std::string_view text, std::size_t mostShown = kMostShown);
    /// The same in double quotes: "\"j?ump\"".
    static std::string Quoted(std::string_view text, std::size_t mostShown = kMostShown);

    /// About a screen line: enough to recognise a value, too little to flood a terminal.
    static constexpr std::size_t kMostShown = 60;
    /// Paths are shown longer: the end of a path is what tells files apart.
    static constexpr std::size_t kMostShownOfPath = 200;
};

}  // namespace engine
