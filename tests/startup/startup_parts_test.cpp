// Start-up's own pieces: the isolated home of size and screenshot runs, and what a stored
// window record may restore on this screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "startup/isolated_home.h"
#include "startup/window_restore.h"

namespace fs = std::filesystem;
using namespace tavro;

namespace {

struct Dir {
    Dir() {
        std::string t = (fs::temp_directory_path() / "tavro-start-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~Dir() { fs::remove_all(path); }
    fs::path path;
};

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(IsolatedHome, PrivateCopiesInAnUnpredictableDirectory) {
    Dir real, tmp;
    write(real.path / "tavro.db", "db");
    write(real.path / "data" / "app.txt", "settings");
    fs::create_symlink(real.path / "tavro.db", real.path / "identity.json");  // not a file
    auto a = make_isolated_home(real.path, tmp.path);
    auto b = make_isolated_home(real.path, tmp.path);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);  // two runs at once never share one
    EXPECT_EQ(a->parent_path(), tmp.path);
    EXPECT_EQ(a->filename().string().rfind("tavro-iso-" + std::to_string(::getpid()) + "-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(a->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(read(*a / "tavro.db"), "db");
    EXPECT_EQ(read(*a / "data" / "app.txt"), "settings");
    EXPECT_FALSE(fs::exists(*a / "identity.json"));
    // The copy is the run's to change; the real data stays as it was.
    write(*a / "tavro.db", "changed");
    EXPECT_EQ(read(real.path / "tavro.db"), "db");
    remove_isolated_home(*a);
    EXPECT_FALSE(fs::exists(*a));
    // Nowhere to make it: no isolated home.
    EXPECT_FALSE(make_isolated_home(real.path, tmp.path / "missing"));
}

WinSaved record(float x, float y, float w, float h, float scale_factor, bool maximized = false) {
    WinSaved r;
    WinGeo g;
    g.outer_position_pixels = Point2{x, y};
    g.scale_factor = scale_factor;
    g.inner_size_points = Point2{w, h};
    r.normal_geometry = g;
    r.maximized = maximized;
    return r;
}

TEST(WindowRestore, SizeRangeAndPositionInsideTheVirtualScreen) {
    const ScreenRect screen{0, 0, 1920, 1080};
    // Inside: size, maximised state and position in points.
    auto p = placement_from_record(record(200, 100, 1000, 700, 2.0f, true), 1.0f, screen);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->inner_size_points, std::make_pair(1000.0f, 700.0f));
    EXPECT_TRUE(p->maximized);
    EXPECT_EQ(p->position_points, std::make_pair(100.0f, 50.0f));
    // Outside every monitor: the size stays, the position goes.
    p = placement_from_record(record(-5000, 100, 1000, 700, 1.0f, true), 1.0f, screen);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->inner_size_points, std::make_pair(1000.0f, 700.0f));
    EXPECT_TRUE(p->maximized);
    EXPECT_FALSE(p->position_points);
    // The edges of the accepted band.
    EXPECT_TRUE(
        placement_from_record(record(-40, -10, 800, 600, 1), 1.0f, screen)->position_points);
    EXPECT_TRUE(
        placement_from_record(record(1800, 1000, 800, 600, 1), 1.0f, screen)->position_points);
    EXPECT_FALSE(
        placement_from_record(record(1801, 0, 800, 600, 1), 1.0f, screen)->position_points);
    EXPECT_FALSE(placement_from_record(record(NAN, 0, 800, 600, 1), 1.0f, screen)->position_points);
    // A UI scale of 2.0 counts as 1.3.
    auto scaled = placement_from_record(record(260, 130, 800, 600, 1.0f), 2.0f, screen);
    ASSERT_TRUE(scaled && scaled->position_points);
    EXPECT_NEAR(scaled->position_points->first, 200.0f, 1e-3);
    // No screen known: the position is taken.
    EXPECT_TRUE(placement_from_record(record(-5000, 0, 800, 600, 1), std::nullopt, std::nullopt)
                    ->position_points);
    // Unusable records restore nothing at all.
    for (const WinSaved& bad : {record(0, 0, 300, 200, 1), record(0, 0, 399, 600, 1),
                                record(0, 0, 800, 10001, 1), record(0, 0, INFINITY, 600, 1),
                                record(0, 0, 800, 600, 0), record(0, 0, 800, 600, NAN), WinSaved{}})
        EXPECT_FALSE(placement_from_record(bad, 1.0f, screen));
}

}  // namespace
