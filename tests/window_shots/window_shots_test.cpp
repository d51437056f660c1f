// Screenshot runs of the real program (--demo --renderer=soft --shot=...) under a private
// X server: every page and every preview state, in both languages and both themes, each
// run in its own isolated home. Every picture must be the window's size, more than a blank
// page, and described as the page it shows; a few are exact goldens, which the shot run's
// fixed-step clock makes repeatable. With TAVRO_WINDOW_SHOTS=<dir> every picture is also
// kept there, to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "platform/image.h"
#include "tests/common/slurp.h"
#include "tests/net/temp_home.h"
#include "tests/ui/golden.h"
#include "tests/ui/xvfb.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// One screen of the matrix: the option that chooses it and the page its description names.
struct Screen {
    const char* name;
    const char* option;
    const char* page;
};
constexpr Screen kScreens[] = {
    {"home", "--page=home", "Home"},
    {"sessions", "--page=sessions", "Sessions"},
    {"transfer", "--page=transfer", "Transfer"},
    {"chat", "--page=chat", "Chat"},
    {"settings", "--page=settings", "Settings"},
    {"hub", "--state=hub", "Sessions"},
    {"lost", "--state=lost", "Sessions"},
    {"consent", "--state=consent", "Sessions"},
    {"connecting", "--state=connecting", "Home"},
};

struct Look {
    const char* lang;
    const char* theme;
};
void PrintTo(const Look& l, std::ostream* os) {
    *os << l.lang << " " << l.theme;
}

// The pictures compared exactly with their goldens: screens without keyboard focus, as
// the windows of parallel runs take the focus from each other in no fixed order.
struct GoldenShot {
    const char* screen;
    Look look;
};
constexpr GoldenShot kGoldens[] = {
    {"home", {"en", "dark"}},
    {"hub", {"tr", "light"}},
    {"connecting", {"tr", "dark"}},
};

constexpr int kWidth = 1280, kHeight = 800;

std::size_t distinct_colours(const RgbaImage& img) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < img.pixels.size() && seen.size() < 256; i += 4 * 5)
        seen.insert(img.pixels[i] | img.pixels[i + 1] << 8 | img.pixels[i + 2] << 16);
    return seen.size();
}

// The share of pixels (sampled) that differ from the most common colour: a page that drew
// only its background scores near zero.
double drawn_share(const RgbaImage& img) {
    std::map<std::uint32_t, std::size_t> count;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4 * 3, ++n)
        ++count[img.pixels[i] | img.pixels[i + 1] << 8 | img.pixels[i + 2] << 16];
    std::size_t most = 0;
    for (const auto& [c, k] : count) most = std::max(most, k);
    return n ? 1.0 - static_cast<double>(most) / static_cast<double>(n) : 0.0;
}

class WindowShots : public ::testing::TestWithParam<Look> {
  protected:
    struct Run {
        const Screen* screen;
        fs::path png;
        std::unique_ptr<ChildProcess> proc;
    };

    std::unique_ptr<ChildProcess> start(const Screen& s, const fs::path& png) {
        const Look look = GetParam();
        // A home and a key of its own for each run, so that none waits for another.
        const fs::path own = work.path() / s.name;
        fs::create_directories(own / "home");
        const ChildProcess::Env env = {{"TAVRO_HOME", (own / "home").string()},
                                       {"TMPDIR", tmp.path().string()},
                                       {"TAVRO_PROTECT_KEY", (own / "key").string()},
                                       {"TAVRO_NO_MSGBOX", "1"},
                                       {"TAVRO_RELAY", ""},
                                       {"TAVRO_TEST_STDIO", ""}};
        const std::vector<std::string> args = {
            "--demo",
            "--renderer=soft",
            "--size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
            s.option,
            std::string("--lang=") + look.lang,
            std::string("--theme=") + look.theme,
            "--shot=" + png.string()};
        return std::make_unique<ChildProcess>(TAVRO_EXE, args, png.string() + ".err", env);
    }

    Xvfb x;
    TempHome work, tmp;
};

TEST_P(WindowShots, EveryScreenIsDrawnAndTheGoldensMatch) {
    ASSERT_TRUE(x.ok());
    const Look look = GetParam();
    const std::string tag = std::string(look.lang) + "-" + look.theme;
    // The runs are independent: all of one look at once.
    std::vector<Run> runs;
    for (const Screen& s : kScreens) {
        const fs::path png = work.path() / (std::string(s.name) + "-" + tag + ".png");
        runs.push_back({&s, png, start(s, png)});
        ASSERT_TRUE(runs.back().proc->ok()) << s.name;
    }
    const char* keep = std::getenv("TAVRO_WINDOW_SHOTS");
    if (keep && *keep) fs::create_directories(keep);
    for (Run& r : runs) {
        const std::string what = std::string(r.screen->name) + " " + tag;
        EXPECT_EQ(r.proc->wait_exit(std::chrono::seconds(60)), 0)
            << what << ": " << slurp(r.png.string() + ".err");
        auto img = read_png(r.png.string());
        ASSERT_TRUE(img) << what << ": " << img.error();
        EXPECT_EQ(img->width, kWidth) << what;
        EXPECT_EQ(img->height, kHeight) << what;
        EXPECT_GT(distinct_colours(*img), 40u) << what << " looks blank";
        EXPECT_GT(drawn_share(*img), 0.05) << what << " shows little but its background";
        const std::string info = slurp(r.png.string() + ".info");
        EXPECT_NE(info.find(std::string(" page=") + r.screen->page + " "), std::string::npos)
            << what << ": " << info;
        EXPECT_NE(info.find(" net=demo"), std::string::npos) << what << ": " << info;
        for (const GoldenShot& g : kGoldens)
            if (std::string(g.screen) == r.screen->name && std::string(g.look.lang) == look.lang &&
                std::string(g.look.theme) == look.theme)
                check_golden(*img, "window-" + what.substr(0, what.find(' ')) + "-" + tag + ".png");
        if (keep && *keep)
            fs::copy_file(r.png, fs::path(keep) / r.png.filename(),
                          fs::copy_options::overwrite_existing);
    }
    // No isolated home is left in the temporary directory (the window-icon log may stay).
    for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_FALSE(e.is_directory()) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowShots,
                         ::testing::Values(Look{"tr", "dark"}, Look{"en", "dark"},
                                           Look{"tr", "light"}, Look{"en", "light"}),
                         [](const auto& info) {
                             return std::string(info.param.lang) + "_" + info.param.theme;
                         });

}  // namespace
}  // namespace tavro::test
