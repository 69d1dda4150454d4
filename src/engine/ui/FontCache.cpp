/*
 * Opens fonts by pixel size and weight on first request and keeps them until the cache is
 * destroyed. The constructor checks the file, starts SDL_ttf and opens a first font, throwing if
 * any of these fails, so a bad font shows up at construction. Get then searches the open fonts
 * before opening another.
 */
#include "engine/ui/FontCache.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/MessageText.h"
#include "engine/storage/FileRead.h"

namespace engine {

namespace {
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& problem) {
    throw std::runtime_error("UI font \"" +
                             MessageText::Printable(path.string(), MessageText::kMostShownOfPath) +
                             "\": " + problem + ". The package fonts-dejavu-core provides " +
                             kDejaVuSans + "; DROP_ELEVEN_FONT can name another TrueType font");
}
}  // namespace

std::filesystem::path FontCache::DefaultPath() {
    // A variable that is set but empty counts as not set.
    const char* fromEnvironment = std::getenv("DROP_ELEVEN_FONT");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    return kDejaVuSans;
}

FontCache::FontCache(std::filesystem::path path)
    : path_(path.empty() ? DefaultPath() : std::move(path)) {
    // Checked without reading, and without waiting: a FIFO named as the font would block
    // TTF_OpenFont for ever.
    const FileRead file = FileRead::Check(path_, kMostBytes);
    // Fail never returns, so only a file that passed the check gets as far as TTF_Init.
    switch (file.outcome) {
        case FileRead::Outcome::Read:
            break;
        case FileRead::Outcome::Missing:
            Fail(path_, "no such file");
        case FileRead::Outcome::NotRegular:
            Fail(path_, file.Problem() + ", not a font file");
        case FileRead::Outcome::TooLarge:
            Fail(path_, file.Problem() + ", more than any font");
        case FileRead::Outcome::Unreadable:
            Fail(path_, "cannot be read (" + file.Problem() + ")");
    }
    if (TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
    // Opening once proves the file is readable and really a font, before any frame needs it.
    _TTF_Font* probe = TTF_OpenFont(path_.string().c_str(), 16);
    if (probe == nullptr) {
        // The message is copied before TTF_Quit. The quit is needed here because a constructor
        // that throws never runs its destructor.
        std::string why = TTF_GetError();
        TTF_Quit();
        Fail(path_, "cannot be read as a TrueType font (" + why + ")");
    }
    // The probe is kept as the regular font of size 16, so asking for that size opens nothing.
    fonts_.push_back({16, false, probe});

    std::filesystem::path bold = path_;
    // DejaVuSans.ttf looks for DejaVuSans-Bold.ttf beside it. Not finding it is no error:
    // boldPath_ stays empty and Get uses the regular file for bold.
    bold.replace_filename(path_.stem().string() + "-Bold" + path_.extension().string());
    if (FileRead::Check(bold, kMostBytes).Ok()) boldPath_ = bold;
}

FontCache::~FontCache() {
    // Fonts must be closed before TTF_Quit shuts the library down; sizes that failed to open are
    // null.
    for (const Entry& entry : fonts_) {
        if (entry.font != nullptr) TTF_CloseFont(entry.font);
    }
    TTF_Quit();
}

// The cache owns the returned font, so callers must not close it. It is null when the size could
// not be opened.
_TTF_Font* FontCache::Get(int pixelSize, bool bold) {
    // Clamped before the search, so 600 and 512 share one entry and 0 becomes 1.
    int size = std::clamp(pixelSize, 1, 512);
    for (const Entry& entry : fonts_) {
        if (entry.size == size && entry.bold == bold) return entry.font;
    }
    const std::filesystem::path& file = bold && !boldPath_.empty() ? boldPath_ : path_;
    _TTF_Font* font = TTF_OpenFont(file.string().c_str(), size);
    if (font == nullptr) {
        Log::Error("UI font \"" + file.string() + "\" at size " + std::to_string(size) + ": " +
                   TTF_GetError());
    } else if (bold && boldPath_.empty()) {
        // The style changes the font itself, so bold has its own entry even when both weights come
        // from the same file.
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    // A failed size is remembered too, so it is reported once rather than every frame.
    fonts_.push_back({size, bold, font});
    return font;
}

}  // namespace engine
