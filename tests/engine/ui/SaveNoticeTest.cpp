// The save notice: what the engine tells the player from the data lock, and how it is drawn
// over every canvas.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/Browser.h"
#include "engine/storage/DataLock.h"
#include "engine/storage/SaveNotice.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasPainter.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UISystem.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using engine::SaveNotice;

namespace {

bool Inside(const engine::Rectangle& inner, const engine::Rectangle& outer) {
    return inner.x >= outer.x - 0.5f && inner.y >= outer.y - 0.5f &&
           inner.x + inner.width <= outer.x + outer.width + 0.5f &&
           inner.y + inner.height <= outer.y + outer.height + 0.5f;
}

struct LockCase {
    const char* what;
    std::string folderName;
    // Readies the data folder; returns what must stay alive while the engine runs.
    std::function<std::shared_ptr<void>(const fs::path& folder)> prepare;
    const char* notice;
};
void PrintTo(const LockCase& tested, std::ostream* out) {
    *out << tested.what;
}

class SaveNoticeFromTheLock : public testing::TestWithParam<LockCase> {
protected:
    ~SaveNoticeFromTheLock() override { SaveNotice::Set(""); }
    testing_support::TempDir dir_;
};

TEST_P(SaveNoticeFromTheLock, SaysWhyThisCopyCannotSaveAndNothingWhenItCan) {
    // A page words its own notices (a second tab, site data blocked): the page test reads them.
    if (engine::browser::kInBrowser) GTEST_SKIP() << "the page sets its own notice";
    const LockCase& tested = GetParam();
    SaveNotice::Set("left by an earlier engine");
    const fs::path folder = dir_.Path() / tested.folderName;
    std::shared_ptr<void> held = tested.prepare(folder);
    engine::HeadlessBackend backend;
    const unsigned before = SaveNotice::Changes();
    {
        engine::Engine engine(backend, engine::EngineSettings{folder});
        EXPECT_EQ(SaveNotice::Text(), tested.notice);
        EXPECT_EQ(SaveNotice::Changes(), before + 1);
    }
    held.reset();
    // The next launch, alone on a usable folder, has nothing to say.
    if (std::string(tested.notice).empty()) return;
    const fs::path fresh = dir_.Path() / "fresh";
    engine::Engine engine(backend, engine::EngineSettings{fresh});
    EXPECT_EQ(SaveNotice::Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Locks, SaveNoticeFromTheLock,
    testing::Values(
        LockCase{"Held", "data", [](const fs::path&) { return std::shared_ptr<void>(); }, ""},
        LockCase{"HeldByAnother", "data",
                 [](const fs::path& folder) {
                     // flock locks belong to an open file: a second one in this process is
                     // refused as another copy's would be.
                     return std::shared_ptr<void>(std::make_shared<engine::DataLock>(folder));
                 },
                 SaveNotice::kAnotherWindow},
        LockCase{"LockPathIsAFolder", "data",
                 [](const fs::path& folder) {
                     fs::create_directories(folder / engine::DataLock::kFileName);
                     return std::shared_ptr<void>();
                 },
                 SaveNotice::kFolderUnusable},
        // A name too long to reach, as a player without root meets a folder they may not enter.
        LockCase{"FolderCannotBeReached", std::string(300, 'n'),
                 [](const fs::path&) { return std::shared_ptr<void>(); },
                 SaveNotice::kFolderUnusable}),
    [](const testing::TestParamInfo<LockCase>& tested) { return std::string(tested.param.what); });

TEST(SaveNotice, CountsOnlyChangesOfItsText) {
    SaveNotice::Set("");
    const unsigned start = SaveNotice::Changes();
    SaveNotice::Set("a");
    SaveNotice::Set("a");
    EXPECT_EQ(SaveNotice::Changes(), start + 1);
    SaveNotice::Set("");
    EXPECT_EQ(SaveNotice::Changes(), start + 2);
    EXPECT_EQ(SaveNotice::Text(), "");
}

// Drawn over a canvas of the highest order that covers the screen, in its band, the text
// inside its panel, the longest text included; gone when cleared; it never takes a tap.
TEST(SaveNotice, IsDrawnOverEveryCanvasInItsBandAndTakesNoTap) {
    testing_support::TempDir dir;
    engine::HeadlessBackend backend;
    backend.SetDrawing(true);
    engine::Engine engine(backend, engine::EngineSettings{dir.Path()});
    engine.LoadScene([](engine::Scene& scene) {
        engine::SceneObject& top = scene.CreateObject("Top");
        top.AddComponent<engine::Canvas>().sortingOrder = 1 << 30;
        auto& cover = scene.CreateObject("Cover", &top).AddComponent<engine::RectTransform>();
        cover.anchorMin = {0.0f, 0.0f};
        cover.anchorMax = {1.0f, 1.0f};
        cover.sizeDelta = {};
        cover.GetSceneObject().AddComponent<engine::Image>();
    });
    engine::UISystem& ui = engine.UI();
    const engine::Rectangle band = engine::UISystem::kSaveNoticeBand;
    for (const std::string& text :
         {std::string(SaveNotice::kAnotherWindow), std::string(SaveNotice::kFolderUnusable),
          std::string("Your progress can't be saved in this browser."), std::string(200, 'W')}) {
        SCOPED_TRACE(text);
        SaveNotice::Set(text);
        engine.RunFrame();
        const engine::Rectangle panel = ui.SaveNoticePanel();
        EXPECT_GT(panel.width, 0.0f);
        EXPECT_TRUE(Inside(panel, band));
        engine::RectFrame frame;
        frame.origin = panel.Min();
        frame.size = panel.Size();
        EXPECT_TRUE(Inside(engine::CanvasPainter::Placement(ui.SaveNoticeText(), frame), panel));
        EXPECT_EQ(ui.SaveNoticeText().text, text);
        EXPECT_EQ(ui.Raycast(panel.Center())->Name(), "Cover") << "taps go through it";
    }
    SaveNotice::Set("");
    engine.RunFrame();
    EXPECT_EQ(ui.SaveNoticePanel().width, 0.0f);
}

}  // namespace
