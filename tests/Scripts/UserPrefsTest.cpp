/*
 * Checks the saved preferences from two sides: through the UserPrefs accessors and through the
 * engine's key-value store beneath them. One table gives each preference's key, kind, default and
 * a second value, and the tests loop over it, so a new row joins them without new test code.
 */
#include "Scripts/UserPrefs.h"

#include <gtest/gtest.h>

#include "engine/storage/KeyValueStore.h"
#include "support/EngineFixture.h"

namespace {

enum class Kind { Flag, Int, Float };

// Every preference as seen through doubles, so one table covers flags, ints and floats.
struct Pref {
    const char* key;  // installed games hold these names: never change them here
    Kind kind;
    double fresh;
    // Reads are compared exactly, so a float row needs values a float holds exactly, such as 1.5
    // or -0.25; 0.1 would come back as a slightly different double.
    double other;  // a value that is not the default
    double (*read)();
    void (*write)(double);
};

const Pref kPrefs[] = {
    {"MuteBgm", Kind::Flag, 0, 1, [] { return static_cast<double>(UserPrefs::MuteBgm()); },
     [](double v) { UserPrefs::MuteBgm(v != 0); }},
    {"MuteSfx", Kind::Flag, 0, 1, [] { return static_cast<double>(UserPrefs::MuteSfx()); },
     [](double v) { UserPrefs::MuteSfx(v != 0); }},
    {"BgmVolume", Kind::Float, 1.0, 1.5, [] { return static_cast<double>(UserPrefs::BgmVolume()); },
     [](double v) { UserPrefs::BgmVolume(static_cast<float>(v)); }},
    {"SfxVolume", Kind::Float, 1.0, -0.25,
     [] { return static_cast<double>(UserPrefs::SfxVolume()); },
     [](double v) { UserPrefs::SfxVolume(static_cast<float>(v)); }},
    {"BestScore", Kind::Int, 0, 123456, [] { return static_cast<double>(UserPrefs::BestScore()); },
     [](double v) { UserPrefs::BestScore(static_cast<int>(v)); }},
    {"EnableGuideLine", Kind::Flag, 1, 0,
     [] { return static_cast<double>(UserPrefs::EnableGuideLine()); },
     [](double v) { UserPrefs::EnableGuideLine(v != 0); }},
    {"GuideShowed", Kind::Flag, 0, 1, [] { return static_cast<double>(UserPrefs::GuideShowed()); },
     [](double v) { UserPrefs::GuideShowed(v != 0); }},
};

class Prefs : public testing_support::EngineFixture {
protected:
    engine::KeyValueStore& Store() { return GetEngine().Store(); }

    // Reads before it looks for the key, so a getter that stored its default on first use would
    // fail here.
    void ExpectAllFresh(const char* when) {
        for (const Pref& p : kPrefs) {
            EXPECT_EQ(p.read(), p.fresh) << p.key << " " << when;
            EXPECT_FALSE(Store().HasKey(p.key)) << p.key << " " << when << ": reads write nothing";
        }
    }
};

TEST_F(Prefs, AFreshInstallReadsTheDefaults) {
    ExpectAllFresh("on a fresh install");
}

TEST_F(Prefs, EachValueLivesUnderItsKeyWithItsKind) {
    // Fallbacks that no row uses: getting one back means the key holds no value of the asked type.
    constexpr int kAbsentInt = -999;
    constexpr float kAbsentFloat = -999.0f;
    for (const Pref& p : kPrefs) {
        p.write(p.other);
        EXPECT_EQ(p.read(), p.other) << p.key << ": not clamped or rounded";
        if (p.kind == Kind::Float) {
            EXPECT_EQ(Store().GetFloat(p.key, kAbsentFloat), static_cast<float>(p.other)) << p.key;
            EXPECT_EQ(Store().GetInt(p.key, kAbsentInt), kAbsentInt) << p.key << " is a float";
        } else {
            EXPECT_EQ(Store().GetInt(p.key, kAbsentInt), static_cast<int>(p.other)) << p.key;
            EXPECT_EQ(Store().GetFloat(p.key, kAbsentFloat), kAbsentFloat) << p.key << " is an int";
        }
        // Reads go to the store every time: a value put there directly is what reads back.
        p.write(p.fresh);
        // Puts the value in behind the accessors: BestScore was just written as 0, so a cached
        // copy would still read 0 instead of 123456.
        if (p.kind == Kind::Float) {
            Store().SetFloat(p.key, static_cast<float>(p.other));
        } else {
            Store().SetInt(p.key, static_cast<int>(p.other));
        }
        EXPECT_EQ(p.read(), p.other) << p.key;
    }
}

TEST_F(Prefs, AFlagWritesOneOrZeroAndReadsOnOnlyForExactlyOne) {
    for (const Pref& p : kPrefs) {
        if (p.kind != Kind::Flag) continue;
        for (bool value : {true, false}) {
            p.write(value);
            EXPECT_EQ(Store().GetInt(p.key, -999), value ? 1 : 0) << p.key << " set to " << value;
        }
        // 2 and -1 tell a test for exactly 1 from a test for non-zero, and for EnableGuideLine
        // also from a fall back to its default of on.
        for (int stored : {1, 0, 2, -1}) {
            Store().SetInt(p.key, stored);
            EXPECT_EQ(p.read(), stored == 1 ? 1.0 : 0.0) << p.key << " stored as " << stored;
        }
    }
}

TEST_F(Prefs, ValuesSurviveARelaunch) {
    for (const Pref& p : kPrefs)
        p.write(p.other);
    Relaunch();
    for (const Pref& p : kPrefs)
        EXPECT_EQ(p.read(), p.other) << p.key;
}

TEST_F(Prefs, ResetAllDeletesEveryKeyForGood) {
    for (const Pref& p : kPrefs)
        p.write(p.other);
    // A key outside the table shows that the whole store is emptied, not just the listed
    // preferences.
    Store().SetInt("SomethingElse", 7);
    UserPrefs::ResetAll();
    EXPECT_FALSE(Store().HasKey("SomethingElse"));
    ExpectAllFresh("after ResetAll");
    // A reset that cleared only the values in memory would pass the checks above and bring the old
    // ones back here.
    Relaunch();
    EXPECT_FALSE(Store().HasKey("SomethingElse"));
    ExpectAllFresh("after ResetAll and a relaunch");
}

}  // namespace
