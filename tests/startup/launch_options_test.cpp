/*
 * Feeds argument vectors to parse_launch_options and compares the resulting LaunchOptions field by
 * field. The parser holds no verdict on the whole command line: unknown arguments are ignored, and
 * a setting nobody gave stays an empty optional, distinct from one given with an empty value.
 * Repeated options are settled by order, and how a bad later value acts depends on the option.
 * Each test builds its own vectors, so none relies on another having run.
 */
#include "startup/launch_parse.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavro;

namespace {
LaunchOptions parse(std::vector<std::string> a) {
    return parse_launch_options(a);
}
}  // namespace

TEST(LaunchOptions, NoArgumentsLeavesEverythingUnset) {
    const auto o = parse({});
    EXPECT_FALSE(o.demo || o.demo_update || o.bench || o.fps);
    EXPECT_FALSE(o.demo_confirm || o.theme_dark || o.lang || o.nav_open || o.page || o.state ||
                 o.shot || o.size || o.renderer);
}

TEST(LaunchOptions, WholeArgumentOptionsAndLaterOverrides) {
    // The last of two conflicting options wins, so dark then light leaves theme_dark at false, a
    // set value and not an absent one.
    auto o = parse({"--fps", "--bench", "--lang=tr", "--nav=open", "--theme=dark", "--theme=light",
                    "--lang=en", "--nav=closed", "--demo-update"});
    EXPECT_TRUE(o.fps);
    EXPECT_TRUE(o.bench);
    EXPECT_EQ(o.lang, Lang::En);
    EXPECT_EQ(o.nav_open, false);
    EXPECT_EQ(o.theme_dark, false);
    // No plain demo option is in the list; --demo-update switches demo on by itself.
    EXPECT_TRUE(o.demo && o.demo_update);
    // Near misses are ignored: case, dashes, suffixes.
    o = parse({"--fps=1", "-demo", "--Demo", "--bench2", "--lang=TR", "--renderer-auto"});
    EXPECT_FALSE(o.fps || o.demo || o.bench);
    // --renderer-auto must not be read as a renderer value, and language codes are matched by
    // exact case.
    EXPECT_FALSE(o.lang || o.renderer);
}

TEST(LaunchOptions, PrefixOptionsTakeEmptyValues) {
    const auto o = parse({"--demo-confirm=", "--shot=", "--state=", "--renderer="});
    // Giving --demo-confirm= turns demo on even though its value is empty.
    EXPECT_TRUE(o.demo);
    EXPECT_EQ(o.demo_confirm, "");
    EXPECT_EQ(o.shot, "");
    EXPECT_EQ(o.state, "");
    EXPECT_EQ(o.renderer, "");
    const auto p = parse({"--renderer=SoFT", "--shot=/tmp/a b.png", "--state=x=y"});
    // Only the renderer name is lower-cased. Paths and states keep their case and spaces, and just
    // the first equals sign ends the option name, so --state=x=y yields x=y.
    EXPECT_EQ(p.renderer, "soft");
    EXPECT_EQ(p.shot, "/tmp/a b.png");
    EXPECT_EQ(p.state, "x=y");
    EXPECT_FALSE(p.demo);
}

TEST(LaunchOptions, SizeValues) {
    struct Case {
        const char* arg;
        bool ok;
        float w, h;
    };
    // Each side of a single lower-case x must be a complete decimal number, with sign, exponent
    // and a bare leading or trailing point allowed: 1.5e2x+7.25 gives 150 and 7.25. Range is not
    // checked here, so -5x0 passes. 0x1F is no hex number but 0 and 1F, and 1F fails.
    const Case cases[] = {
        {"--size=1280x800", true, 1280, 800},
        {"--size=-5x0", true, -5, 0},
        {"--size=1.5e2x+7.25", true, 150, 7.25f},
        {"--size=.5x5.", true, 0.5f, 5},
        {"--size=1280X800", false, 0, 0},
        {"--size=1280", false, 0, 0},
        {"--size=x800", false, 0, 0},
        {"--size=1280x", false, 0, 0},
        {"--size=1280x800x600", false, 0, 0},
        {"--size= 1280x800", false, 0, 0},
        {"--size=0x10x", false, 0, 0},
        {"--size=1e5xe5", false, 0, 0},
        {"--size=0x1F", false, 0, 0},
        {"--size=1,5x2", false, 0, 0},
        {"--size=", false, 0, 0},
        {"--size=.x1", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto o = parse({c.arg});
        // Must be an assertion that stops the test, since the lines below dereference the
        // optional.
        ASSERT_EQ(o.size.has_value(), c.ok) << c.arg;
        if (c.ok) {
            EXPECT_EQ(o.size->first, c.w) << c.arg;
            EXPECT_EQ(o.size->second, c.h) << c.arg;
        }
    }
    auto o = parse({"--size=INFxNaN"});
    ASSERT_TRUE(o.size);
    EXPECT_TRUE(std::isinf(o.size->first) && o.size->first > 0);
    EXPECT_TRUE(std::isnan(o.size->second));
    // 1e999 overflows a float and is kept as infinity instead of being refused.
    o = parse({"--size=-Infinityx1e999"});
    ASSERT_TRUE(o.size);
    EXPECT_TRUE(std::isinf(o.size->first) && o.size->first < 0);
    EXPECT_TRUE(std::isinf(o.size->second));
    // A bad value keeps the earlier good one.
    o = parse({"--size=1280x800", "--size=bad"});
    EXPECT_EQ(o.size, std::make_pair(1280.0f, 800.0f));
}

TEST(LaunchOptions, Pages) {
    EXPECT_EQ(parse({"--page=sohbet"}).page, Page::Chat);
    EXPECT_EQ(parse({"--page=chat"}).page, Page::Chat);
    EXPECT_EQ(parse({"--page=ana"}).page, Page::Home);
    EXPECT_EQ(parse({"--page=sessions"}).page, Page::Sessions);
    EXPECT_EQ(parse({"--page=dosyalar"}).page, Page::Transfer);
    EXPECT_EQ(parse({"--page=ayarlar"}).page, Page::Settings);
    // Unlike a bad size, an unknown or empty page discards the good one before it.
    EXPECT_FALSE(parse({"--page=chat", "--page=foo"}).page);
    EXPECT_FALSE(parse({"--page=chat", "--page="}).page);
    EXPECT_FALSE(parse({"--page=Chat"}).page);
}
