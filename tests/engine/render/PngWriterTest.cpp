/*
 * Checks the PNG writer and the screenshot code by decoding what they produce and comparing it
 * with the source pixels. The encoder is fed random images in memory, while the file tests write
 * into temporary folders and also look at the log. The replacement cases prepare a path in the
 * parent process, write in a child, and then inspect what is left from the parent. The last group
 * draws a real scene through the engine, so the saved file can be compared with the pixels on the
 * backend's surface.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/render/PngDecode.h"
#include "engine/render/PngWriter.h"
#include "engine/render/RenderFixture.h"
#include "engine/render/Screenshot.h"
#include "engine/render/ScreenshotCapture.h"
#include "engine/render/SpriteLibrary.h"
#include "support/ChildProcess.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

using engine::LogCapture;
using engine::LogLevel;
using engine::PngWriter;
using render_testing::DecodedPng;
using render_testing::DecodePng;
using render_testing::DecodePngFile;
using testing_support::ReadBytes;

namespace {

namespace fs = std::filesystem;

// Rows of `width` pixels padded to `pitch` bytes; the padding is junk the writer must skip.
struct Image {
    int width;
    int height;
    int pitch;
    std::vector<std::uint8_t> bytes;

    // Steps between rows by pitch, not by width, and packs the bytes as 0xRRGGBBAA, the same
    // layout DecodedPng::Pixel returns, so the two compare directly.
    std::uint32_t Pixel(int x, int y) const {
        const std::uint8_t* p = &bytes[static_cast<std::size_t>(y * pitch + x * 4)];
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
               p[3];
    }
};

// The seven extra bytes a row make the pitch differ from the pixel width and leave it no multiple
// of four: three pixels take 12 bytes but rows start 19 apart. An encoder that assumed tight rows
// would pick up junk from the second row on. The fixed seed gives the same bytes on each run, so a
// failure repeats.
Image RandomImage(int width, int height, unsigned seed) {
    Image image{width, height, width * 4 + 7, {}};
    image.bytes.resize(static_cast<std::size_t>(image.pitch * height));
    std::mt19937 random(seed);
    for (auto& byte : image.bytes)
        byte = static_cast<std::uint8_t>(random() & 0xFF);
    return image;
}

struct EncodeCase {
    const char* name;
    // GoogleTest prints a parameter through this operator, so a failing case shows its name
    // instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const EncodeCase& c) {
        return out << c.name;
    }
    int width;
    int height;
    bool keepAlpha;
};

// The small cases are readable by hand. The width of 301 and the height of 257 do not fit in one
// byte, so the header has to carry more than the lowest byte of each size.
const EncodeCase kEncodes[] = {
    {"OnePixelRgba", 1, 1, true},
    {"SmallRgb", 3, 2, false},
    {"SmallRgba", 3, 2, true},
    // Long rows: a filter that reaches across pixels has to start over on every row.
    {"WideRgb", 301, 5, false},
    {"TallRgba", 2, 257, true},
};

class PngEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(PngEncode, DecodesBackToTheSamePixels) {
    const EncodeCase& c = GetParam();
    Image image = RandomImage(c.width, c.height, 7);
    DecodedPng png = DecodePng(
        PngWriter::Encode(c.width, c.height, image.bytes.data(), image.pitch, c.keepAlpha));
    // This has to stop the test: after a decoding error the pixel buffer may be empty, and Pixel
    // does not check its range.
    ASSERT_EQ(png.error, "");
    // The whole list is compared, so an extra chunk, a second IDAT or a different order fails as
    // well.
    EXPECT_EQ(png.chunkTypes, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(png.height, static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colorType, c.keepAlpha ? 6 : 2);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // Without alpha the decoder fills in 255, so the random alpha byte of the source is
            // forced to match: 0x12345678 is expected as 0x123456FF.
            std::uint32_t expected = image.Pixel(x, y) | (c.keepAlpha ? 0u : 0xFFu);
            // An assertion rather than an expectation, so a broken encoder reports its first wrong
            // pixel and not thousands of them.
            ASSERT_EQ(png.Pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)),
                      expected)
                << "at " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PngEncode, testing::ValuesIn(kEncodes),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PngWrite, UnwritablePathFailsWithOneErrorNamingTheFile) {
    testing_support::TempDir dir;
    Image image = RandomImage(2, 2, 1);
    // The folder in the middle is never created, so the file cannot be opened for writing.
    std::filesystem::path path = dir.Path() / "missing-folder" / "shot.png";
    LogCapture log;
    EXPECT_FALSE(PngWriter::Write(path, 2, 2, image.bytes.data(), image.pitch, true));
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains(LogLevel::Error, path.string()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PngWrite, WritesTheEncodedBytes) {
    testing_support::TempDir dir;
    Image image = RandomImage(4, 3, 2);
    std::filesystem::path path = dir.Path() / "shot.png";
    ASSERT_TRUE(PngWriter::Write(path, 4, 3, image.bytes.data(), image.pitch, true));
    DecodedPng png = DecodePngFile(path);
    ASSERT_EQ(png.error, "");
    // Encoding is compared pixel by pixel in PngEncode, so one probe is enough here. It is the
    // last pixel of the last row, 58 bytes into the source (2 rows of 23 bytes plus 12), and can
    // only come out right if the earlier rows were rebuilt properly.
    EXPECT_EQ(png.Pixel(3, 2), image.Pixel(3, 2));
}

// What is at the path before a write, and what must be there after it. Every case runs in a
// forked child, so that a file-size limit (a full disk: writes past it fail with EFBIG, and it
// binds root too) stays there, and so that a write that blocks on a FIFO ends with the alarm.
struct ReplaceCase {
    const char* what;
    friend std::ostream& operator<<(std::ostream& out, const ReplaceCase& c) {
        return out << c.what;
    }
    // Sets up `path` inside `dir` (and may use `outside`, another temporary folder).
    std::function<void(const fs::path& path, const fs::path& outside)> arrange;
    // Makes the child lower its file-size limit before it writes.
    bool fullDisk;
    // The result Write has to return. It also sets the expected log: nothing on success, exactly
    // one error on failure.
    bool succeeds;
    // Problems with what is left, or "".
    std::function<std::string(const fs::path& path, const fs::path& outside)> check;
};

// The link test comes first because is_regular_file follows links, so a link to an ordinary file
// would pass for one. Each message starts with a line break so that several can be strung together
// in one report.
std::string IsAPng(const fs::path& path) {
    if (fs::is_symlink(path) || !fs::is_regular_file(path)) return "\nno file at the path";
    if (DecodePngFile(path).error != "") return "\nnot a whole PNG";
    return "";
}

// A few hundred bytes: smaller than any picture the cases write.
const std::string kOldPicture(300, 'o');

// The two flags of each case are fullDisk and succeeds, in that order. In the first three cases
// the write must fail and leave the path as it was; in the last two it must succeed and put a
// picture there.
const ReplaceCase kReplaces[] = {
    {"AFifoIsLeftAlone",
     [](const fs::path& path, const fs::path&) { ::mkfifo(path.c_str(), 0600); }, false, false,
     [](const fs::path& path, const fs::path&) -> std::string {
         // lstat looks at the path without opening it, which matters because opening a FIFO with
         // nobody at the other end would block.
         struct stat info {};
         return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode) ? ""
                                                                            : "\nthe FIFO is gone";
     }},
    {"AFolderIsLeftAlone",
     [](const fs::path& path, const fs::path&) {
         // The file inside shows whether the folder was emptied or replaced, which its mere
         // existence would not.
         fs::create_directory(path);
         std::ofstream(path / "inside.txt") << "kept";
     },
     false, false,
     [](const fs::path& path, const fs::path&) -> std::string {
         return ReadBytes(path / "inside.txt") == "kept" ? "" : "\nthe folder was changed";
     }},
    {"AnEarlierScreenshotOutlivesAFullDisk",
     [](const fs::path& path, const fs::path&) {
         std::ofstream(path, std::ios::binary) << kOldPicture;
     },
     true, false,
     [](const fs::path& path, const fs::path&) -> std::string {
         // Comparing all 300 bytes also catches a file that was truncated or partly overwritten
         // before the write failed.
         return ReadBytes(path) == kOldPicture ? "" : "\nthe earlier screenshot was lost";
     }},
    {"AnEarlierScreenshotIsReplaced",
     [](const fs::path& path, const fs::path&) {
         std::ofstream(path, std::ios::binary) << kOldPicture;
     },
     false, true, [](const fs::path& path, const fs::path&) { return IsAPng(path); }},
    // The link is replaced by the picture; what it pointed at is not written through it.
    {"ALinkIsReplacedItselfAndItsTargetKept",
     [](const fs::path& path, const fs::path& outside) {
         // The target lives in the other folder, so the listing of the first one at the end should
         // still hold just the one name.
         std::ofstream(outside / "target.png", std::ios::binary) << kOldPicture;
         fs::create_symlink(outside / "target.png", path);
     },
     false, true,
     [](const fs::path& path, const fs::path& outside) {
         std::string problems = IsAPng(path);
         if (ReadBytes(outside / "target.png") != kOldPicture)
             problems += "\nwritten through the link";
         return problems;
     }},
};

class PngReplace : public testing::TestWithParam<ReplaceCase> {};

// The case is arranged in the parent, the write happens in the child, and the check runs in the
// parent again. Files changed by the child stay changed, while its resource limit and signal
// setting go with it. Problems from both sides are joined into one text, and an empty text is a
// pass.
TEST_P(PngReplace, OnlyAFileOrALinkIsReplacedAndOnlyWhenTheWriteIsWhole) {
    const ReplaceCase& c = GetParam();
#ifdef __EMSCRIPTEN__
    if (c.fullDisk) GTEST_SKIP() << "no file-size limit under node";
    if (std::string_view(c.what) == "AFifoIsLeftAlone")
        GTEST_SKIP() << "mkfifo makes a regular file under node";
#endif
    testing_support::TempDir dir;
    testing_support::TempDir outside;
    const fs::path path = dir.Path() / "shot.png";
    c.arrange(path, outside.Path());
    Image image = RandomImage(64, 64, 3);  // random pixels: about 16 KB even compressed

    // A failed expectation would be recorded only in the child's copy of the test state, so the
    // child returns its findings as text instead.
    const std::string report = testing_support::InChild([&]() -> std::string {
        if (c.fullDisk) {
            // The current limits are read first so that the hard limit is passed back unchanged
            // and only the soft one is lowered. SIGXFSZ would by default kill the process on the
            // first write past the limit; once it is ignored, the write fails with an error the
            // writer can handle.
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
            // 4096 bytes lies below the roughly 16 KB picture, so the write can begin and then
            // fails partway, which is the moment an earlier file could be lost.
            limit.rlim_cur = 4096;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
        }
        LogCapture log;
        const bool wrote = PngWriter::Write(path, 64, 64, image.bytes.data(), image.pitch, true);
        std::string problems;
        if (wrote != c.succeeds) problems += wrote ? "\nreported success" : "\nreported failure";
        const std::size_t errors = c.succeeds ? 0u : 1u;
        // Counting the lines of all levels too means that a stray warning or info message also
        // fails the case.
        if (log.Count(LogLevel::Error) != errors || log.Lines().size() != errors)
            problems += "\n" + std::to_string(log.Lines().size()) + " log lines";
        if (!c.succeeds && !log.Contains(LogLevel::Error, path.string()))
            problems += "\nthe error does not name the file";
        return problems;
    });
    std::string problems = report + c.check(path, outside.Path());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        left.push_back(entry.path().filename().string());
    // The listing must be exactly this one name, so a leftover temporary file fails, and so does a
    // path with nothing at it.
    if (left != std::vector<std::string>{"shot.png"}) problems += "\na temporary file was left";
    EXPECT_EQ(problems, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PngReplace, testing::ValuesIn(kReplaces),
                         [](const auto& test) { return std::string(test.param.what); });

class ScreenshotFrame : public render_testing::RenderFixture {
protected:
    // The scene is lopsided on purpose of the comparison: the disc sits up and right, the ring
    // down and left, and their colour channels differ. A file that was flipped, mirrored or had
    // channels swapped would not match. The disc's alpha of 0.8 brings blended colours in as well.
    void DrawScene() {
        MakeCamera({0.2f, 0.4f, 0.6f});
        MakeSprite(engine::SpriteLibrary::Disc(), {1, 2, 0}, {1, 0.5f, 0, 0.8f})
            .GetTransform()
            .SetLocalScale({2, 2, 1});
        MakeSprite(engine::SpriteLibrary::Ring(), {-1, -3, 0}, {0, 1, 0.3f}, 1);
    }
    testing_support::TempDir dir_;
};

TEST_F(ScreenshotFrame, SavesEveryPixelOfTheDrawnFrame) {
    DrawScene();
    RunFrames(1);
    std::filesystem::path path = dir_.Path() / "frame.png";
    ASSERT_TRUE(engine::Screenshot::SavePng(backend_.Renderer(), path));
    DecodedPng png = DecodePngFile(path);
    ASSERT_EQ(png.error, "");
    // The loops below rely on this exact size, both for the row flip and for staying inside the
    // decoded pixels.
    ASSERT_EQ(png.width, 1080u);
    ASSERT_EQ(png.height, 1920u);
    EXPECT_EQ(png.colorType, 2) << "a frame has no transparency";
    // Mismatches are counted and checked once, because a separate expectation for each of the
    // 2,073,600 pixels could flood the output.
    int mismatches = 0;
    for (std::uint32_t y = 0; y < png.height; ++y) {
        for (std::uint32_t x = 0; x < png.width; ++x) {
            // PNG rows run downwards while ScreenPixel's y runs upwards: row 0 of the file is y
            // 1919 on the screen.
            engine::Color32 drawn =
                ScreenPixel(static_cast<float>(x), static_cast<float>(1919 - y));
            std::uint32_t expected = std::uint32_t{drawn.r} << 24 | std::uint32_t{drawn.g} << 16 |
                                     std::uint32_t{drawn.b} << 8 | 0xFF;
            mismatches += png.Pixel(x, y) != expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ScreenshotFrame, UnwritablePathFailsWithOneErrorNamingTheFile) {
    // A frame is drawn first, so the path is the only thing left that can make the save fail.
    DrawScene();
    RunFrames(1);
    std::filesystem::path path = dir_.Path() / "no-such-folder" / "frame.png";
    LogCapture log;
    EXPECT_FALSE(engine::Screenshot::SavePng(backend_.Renderer(), path));
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains(LogLevel::Error, path.string()));
}

// Stands in for the UI: a module that draws over the world after the renderer.
class Overlay : public engine::EngineModule {
public:
    // Keeps a reference only, so the backend has to outlive the overlay.
    explicit Overlay(engine::Backend& backend) : backend_(backend) {}
    void OnRender() override {
        // On an undrawn frame the overlay leaves the target alone too.
        if (!backend_.ShouldDraw()) return;
        SDL_Rect box{0, 0, 100, 100};  // the view's top-left corner, SDL's y down
        SDL_SetRenderDrawColor(backend_.Renderer(), 0, 255, 0, 255);
        SDL_RenderFillRect(backend_.Renderer(), &box);
    }

private:
    engine::Backend& backend_;
};

TEST_F(ScreenshotFrame, CaptureTakesTheNextDrawnFrameAfterEveryModuleBeforeIt) {
    DrawScene();
    Overlay overlay(backend_);
    engine::ScreenshotCapture capture(backend_);
    // The overlay is added ahead of the capture. The green probe further down depends on modules
    // rendering in the order they were added.
    GetEngine().AddModule(overlay);
    GetEngine().AddModule(capture);
    std::filesystem::path path = dir_.Path() / "capture.png";

    // The request is made while drawing is off and has to stay pending through two such frames,
    // not be dropped or saved as a stale picture.
    backend_.SetDrawing(false);
    capture.Request(path);
    RunFrames(2);
    EXPECT_TRUE(capture.Pending()) << "undrawn frames are not captured";
    EXPECT_FALSE(std::filesystem::exists(path));

    backend_.SetDrawing(true);
    RunFrames(1);
    EXPECT_FALSE(capture.Pending());
    EXPECT_TRUE(capture.LastSucceeded());
    DecodedPng png = DecodePngFile(path);
    ASSERT_EQ(png.error, "");
    // Row 10, column 10 of the file lies inside the overlay's 100-pixel box, since both count from
    // the top-left corner.
    EXPECT_EQ(png.Pixel(10, 10), 0x00FF00FFu) << "the overlay drawn before the capture";
    // The same pixel in both systems: y 960 from the bottom is row 1920 - 1 - 960 = 959 from the
    // top.
    engine::Color32 background = ScreenPixel(540, 960);
    EXPECT_EQ(png.Pixel(540, 959), std::uint32_t{background.r} << 24 |
                                       std::uint32_t{background.g} << 16 |
                                       std::uint32_t{background.b} << 8 | 0xFF);

    // With the file deleted, a second capture in the next frame would show by bringing it back.
    std::filesystem::remove(path);
    RunFrames(1);
    EXPECT_FALSE(std::filesystem::exists(path)) << "one request, one capture";
    // Both modules are locals of this test while the engine belongs to the fixture and outlives
    // them, so they are taken out before they go out of scope.
    GetEngine().RemoveModule(capture);
    GetEngine().RemoveModule(overlay);
}

}  // namespace
