/*
 * Gives each preference a typed getter and setter over the running engine's store, so an engine
 * must exist before any of them is called. Flags are kept as the integers 1 and 0. Static
 * initialization only hands the address of TakeOverSaving to the browser layer and does not touch
 * the store.
 */
#include "Scripts/UserPrefs.h"

#include "engine/core/Engine.h"
#include "engine/platform/Browser.h"
#include "engine/storage/KeyValueStore.h"

namespace {
engine::KeyValueStore& Store() {
    return engine::Engine::Current().Store();
}

// A stored flag counts as set only when it is exactly 1; anything else (0, 2, -1) is off.
bool GetFlag(const char* key, int defaultValue) {
    return Store().GetInt(key, defaultValue) == 1;
}
void SetFlag(const char* key, bool value) {
    Store().SetInt(key, value ? 1 : 0);
}

// Set up with the program: the engine knows nothing of the game's keys.
[[maybe_unused]] const bool kTakesOver =
    (engine::browser::WhenSavingTakenOver(&UserPrefs::TakeOverSaving), true);
}  // namespace

bool UserPrefs::MuteBgm() {
    return GetFlag("MuteBgm", 0);
}
void UserPrefs::MuteBgm(bool value) {
    SetFlag("MuteBgm", value);
}
bool UserPrefs::MuteSfx() {
    return GetFlag("MuteSfx", 0);
}
void UserPrefs::MuteSfx(bool value) {
    SetFlag("MuteSfx", value);
}
float UserPrefs::BgmVolume() {
    return Store().GetFloat("BgmVolume", 1.0f);
}
void UserPrefs::BgmVolume(float value) {
    Store().SetFloat("BgmVolume", value);
}
float UserPrefs::SfxVolume() {
    return Store().GetFloat("SfxVolume", 1.0f);
}
void UserPrefs::SfxVolume(float value) {
    Store().SetFloat("SfxVolume", value);
}
int UserPrefs::BestScore() {
    return Store().GetInt("BestScore", 0);
}
void UserPrefs::BestScore(int value) {
    Store().SetInt("BestScore", value);
}
// The one flag that defaults to 1: the aim line shows until a player turns it off.
bool UserPrefs::EnableGuideLine() {
    return GetFlag("EnableGuideLine", 1);
}
void UserPrefs::EnableGuideLine(bool value) {
    SetFlag("EnableGuideLine", value);
}
bool UserPrefs::GuideShowed() {
    return GetFlag("GuideShowed", 0);
}
void UserPrefs::GuideShowed(bool value) {
    SetFlag("GuideShowed", value);
}

// Later reads fall back to the defaults, so the best score is 0 again and the guide counts as not
// yet shown.
void UserPrefs::ResetAll() {
    Store().DeleteAll();
}

void UserPrefs::TakeOverSaving() {
    // Taken before the reload, which would replace it. With 500 here and 300 in the file, 500 is
    // written back; with 300 here and 500 there, nothing is.
    const int best = BestScore();
    Store().Reload();
    if (best > BestScore()) BestScore(best);
}
