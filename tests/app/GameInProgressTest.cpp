// The kept game's file: what reads back, and what is refused rather than played wrongly.
#include "app/GameInProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

using app::GameInProgress;

// Reads back whole; the refusal cases each spoil it in one respect. The byte-change case looks for
// its 600 in the text.
GameInProgress::Kept AKeptGame() {
    GameInProgress::Kept kept;
    kept.version = "1.2.3";
    kept.session = "s-7";
    kept.frames = 600;
    kept.guide = true;
    kept.recording =
        "seed 7\n0 restart\n1 game 7\n120 pointer down 0.5 0.9\n130 pointer up 0.5 0.9\n";
    return kept;
}

TEST(GameInProgress, AKeptGameReadsBackAsItWas) {
    const GameInProgress::Kept kept = AKeptGame();
    // Parse gives either a Kept or a string. The string is fetched for the message only when the
    // assertion fails, so a good parse does not throw there.
    auto parsed = GameInProgress::Parse(GameInProgress::Text(kept));
    ASSERT_TRUE(std::holds_alternative<GameInProgress::Kept>(parsed))
        << std::get<std::string>(parsed);
    const auto& back = std::get<GameInProgress::Kept>(parsed);
    EXPECT_EQ(back.version, kept.version);
    EXPECT_EQ(back.session, kept.session);
    EXPECT_EQ(back.frames, kept.frames);
    EXPECT_EQ(back.guide, kept.guide);
    EXPECT_EQ(back.recording, kept.recording);
    // An empty session has to survive the round trip as empty, not turn the file into a refused
    // one.
    GameInProgress::Kept offline = kept;
    offline.session.clear();
    EXPECT_EQ(std::get<GameInProgress::Kept>(GameInProgress::Parse(GameInProgress::Text(offline)))
                  .session,
              "");
}

TEST(GameInProgress, AFileCutShortOrNotOursIsRefused) {
    const std::string whole = GameInProgress::Text(AKeptGame());
    GameInProgress::Kept tooLong = AKeptGame();
    // One past the limit, so a bound that is off by one shows.
    tooLong.frames = GameInProgress::kMostFrames + 1;
    GameInProgress::Kept empty = AKeptGame();
    empty.recording.clear();
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"a byte changed",
         [&] {
             // The first 600 becomes 900: same length and still a number, so its shape does not
             // give it away. This needs Text to write the frames in plain decimal.
             std::string changed = whole;
             changed[changed.find("600")] = '9';
             return changed;
         }()},
        {"longer than is played forward", GameInProgress::Text(tooLong)},
        {"no game in it", GameInProgress::Text(empty)},
        {"another file", "drop-eleven-store 1\nend 0 00000000\n"},
        {"empty", ""},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.what);
        // Holding the string is the refusal; its wording is not compared.
        EXPECT_TRUE(std::holds_alternative<std::string>(GameInProgress::Parse(tested.text)));
    }
}

}  // namespace
