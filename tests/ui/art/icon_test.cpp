/*
 * Checks the drawn app icon, the taskbar icon log and the limits on requested window sizes. The
 * icon tests render into memory, then look at single pixels or at the largest channel difference
 * between two pictures, with slack for samples on an edge. The log test points TMPDIR at a folder
 * of its own and checks the file's mode, text, size limit and handling of a link.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/icon_log.h"
#include "platform/window_sdl.h"
#include "ui/art/iconart.h"

using namespace tavro;
namespace fs = std::filesystem;

namespace {
// Rows follow one another without gaps, four bytes a pixel: at width 64, pixel (1, 2) starts at (2
// * 64 + 1) * 4 = 516. Nothing checks the range, so x and y must lie inside the picture.
const std::uint8_t* px(const RgbaImage& img, int x, int y) {
    return &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
}
// Walks the bytes of a and reads b at the same index, so b must be at least as large.
int max_diff(const RgbaImage& a, const RgbaImage& b) {
    int m = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        m = std::max(m, std::abs(a.pixels[i] - b.pixels[i]));
    return m;
}
}  // namespace

TEST(AppIcon, ShapeColoursAndSymmetry) {
    const RgbaImage img = render_app_icon(64, 0.0f);
    ASSERT_TRUE(img.valid());
    ASSERT_EQ(img.width, 64);
    for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}})
        EXPECT_EQ(px(img, x, y)[3], 0);
    // The pixel at each eye's centre is the opaque pupil.
    for (int x : {20, 43}) {
        const auto* p = px(img, x, 26);
        EXPECT_EQ(p[0], 0x0B);
        EXPECT_EQ(p[1], 0x16);
        EXPECT_EQ(p[2], 0x20);
        EXPECT_EQ(p[3], 255);
    }
    // Body colour in the middle of the head, below the eyes.
    const auto* body = px(img, 32, 36);
    EXPECT_EQ(body[0], 0xFF);
    EXPECT_EQ(body[1], 0x7A);
    EXPECT_EQ(body[2], 0x59);
    EXPECT_EQ(body[3], 255);
    // Left-right symmetric, up to one sample flipping on a boundary.
    int asym = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c)
                asym = std::max(asym, std::abs(px(img, x, y)[c] - px(img, 63 - x, y)[c]));
    EXPECT_LE(asym, 8);
    // Edge pixels: straight alpha, partly covered, body-coloured.
    bool partial = false;
    for (int x = 0; x < 64 && !partial; ++x) {
        const auto* p = px(img, x, 32);
        // With straight alpha a half-covered edge pixel keeps its red at 0xFF; premultiplied, it
        // would drop to about 0x80.
        partial = p[3] > 0 && p[3] < 255 && p[0] == 0xFF;
    }
    EXPECT_TRUE(partial);
}

TEST(AppIcon, RotationSizesAndFullTurn) {
    const RgbaImage a = render_app_icon(32, 0.0f);
    // The float angle is not exactly a full turn, so the pictures are compared with slack.
    const RgbaImage full = render_app_icon(32, 2.0f * static_cast<float>(M_PI));
    EXPECT_LE(max_diff(a, full), 8);
    const RgbaImage half = render_app_icon(32, static_cast<float>(M_PI));
    EXPECT_GT(max_diff(a, half), 100);  // upside down differs
    const RgbaImage one = render_app_icon(1, 0.0f);
    ASSERT_EQ(one.pixels.size(), 4u);
    // The single pixel covers both the head and the clear corners, so its alpha falls strictly
    // between the extremes.
    EXPECT_GT(one.pixels[3], 0);
    EXPECT_LT(one.pixels[3], 255);
    EXPECT_TRUE(render_app_icon(0, 0.0f).pixels.empty());
}

TEST(IconLog, PrivateNoFollowAndRotation) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("iconlog_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
    // Asked for only after TMPDIR is set, since the path follows it.
    const std::string path = taskbar_icon_log_path();
    EXPECT_EQ(path, (dir / "tavro-taskbar-icon.log").string());
    taskbar_icon_log("hello");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; what remains lets only the owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str().rfind("[unix ", 0), 0u);
    // The expected ending is eight characters long, newline included.
    EXPECT_EQ(ss.str().substr(ss.str().size() - 8), "] hello\n");
    // Over 1,000,000 bytes: the next line starts a new file.
    {
        std::ofstream big(path, std::ios::binary | std::ios::trunc);
        big << std::string(1000001, 'x');
    }
    taskbar_icon_log("fresh");
    EXPECT_LT(fs::file_size(path), 100u);
    // A planted link is not followed: its target stays untouched.
    fs::remove(path);
    const fs::path target = dir / "target";
    { std::ofstream(target) << "keep"; }
    fs::create_symlink(target, path);
    taskbar_icon_log("evil");
    EXPECT_EQ(fs::file_size(target), 4u);
    ::unsetenv("TMPDIR");
    fs::remove_all(dir);
}

TEST(WindowSize, RequestedSizesAreMadeSafe) {
    const float nan = __builtin_nanf(""), inf = __builtin_inff();
    const std::pair<float, float> def{1280, 800}, min{960, 600};
    struct Case {
        std::optional<std::pair<float, float>> in;
        std::pair<float, float> out;
    };
    // Each side is limited separately: 100 by 1e30 becomes 960 by 8192. NaN falls back to the
    // default, as it compares false with both limits and a plain clamp could let it through.
    const Case cases[] = {
        {std::nullopt, {1280, 800}},          {std::pair{1024.0f, 640.0f}, {1024, 640}},
        {std::pair{-5.0f, 0.0f}, {960, 600}}, {std::pair{nan, nan}, {1280, 800}},
        {std::pair{inf, -inf}, {8192, 600}},  {std::pair{100.0f, 1e30f}, {960, 8192}},
    };
    for (const auto& c : cases) EXPECT_EQ(sane_inner_size(c.in, def, min), c.out);
}
