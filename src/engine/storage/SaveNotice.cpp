/*
 * Keeps one process-wide text and its change count, both without a lock.
 */
#include "engine/storage/SaveNotice.h"

#include <utility>

namespace engine {

namespace {

// Built on first use, so another file's static initializer may already call Set.
std::string& CurrentText() {
    static std::string text;
    return text;
}

unsigned changes = 0;

}  // namespace

void SaveNotice::Set(std::string text) {
    if (text == CurrentText()) return;
    CurrentText() = std::move(text);
    ++changes;
}

const std::string& SaveNotice::Text() {
    return CurrentText();
}

unsigned SaveNotice::Changes() {
    return changes;
}

}  // namespace engine
