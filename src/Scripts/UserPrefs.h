#pragma once

namespace engine {
class KeyValueStore;
}

/// The game's persistent per-device state, each value straight over one key of the engine's
/// store: nothing is cached, every read and write goes to the store. The keys, kinds and
/// defaults are what an installed game finds after an update; never rename them.
class UserPrefs {
public:
    UserPrefs() = delete;

    static bool MuteBgm();
    static void MuteBgm(bool value);
    static bool MuteSfx();
    static void MuteSfx(bool value);
    static float BgmVolume();
    static void BgmVolume(float value);
    static float SfxVolume();
    static void SfxVolume(float value);
    static int BestScore();
    static void BestScore(int value);
    static bool EnableGuideLine();
    static void EnableGuideLine(bool value);
    static bool GuideShowed();
    static void GuideShowed(bool value);

    /// Deletes every key of the store, these and any other.
    static void ResetAll();

    /// Reads the store's file again and saves there from now on, keeping the higher of the best
    /// score played here and the one in the file: a page's second tab, which played without
    /// saving, takes over once the first tab is closed (run by the browser layer).
    static void TakeOverSaving();
};
