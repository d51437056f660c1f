/*
 * Checks how a screen grabber is chosen at the start, replaced when it fails, and told whether to
 * draw the cursor. Scripted grabbers return prepared frames or errors, and factories that count
 * their calls show which path was taken. FallbackCapture moves from a failing primary to a rebuilt
 * one or to the fallback within a single grab call. OverlayToggle passes a shared flag on to the
 * grabber it wraps, and choose_capture_backend picks the first grabber from the environment, the
 * baseline switch and what can be built.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/host/capture_backend.h"
#include "tests/host/helpers.h"
#include "tests/host/scripted.h"

namespace tavro::host {
namespace {

using test::ManualClock;
using test::ScriptedBackend;
using test::Step;

struct Lines {
    std::vector<std::string> v;
    // The returned function keeps a pointer to this object, so Lines has to outlive whatever logs
    // through it; the tests declare it first.
    LogFn fn() {
        return [this](const std::string& s) { v.push_back(s); };
    }
};

BackendPtr scripted(std::string name, std::deque<Step> steps) {
    return std::make_unique<ScriptedBackend>(std::move(name), std::move(steps));
}

TEST(FallbackCapture, RebuildsAfterDeviceLossThenFallsBackWithinBackoff) {
    ManualClock clock;
    Lines log;
    int rebuilds = 0, fallbacks = 0;
    // A loss reported with this text leads to a rebuild. The error in the next test goes straight
    // to the fallback.
    const auto lost = "access_lost: mode changed 1920x1080";
    FallbackCapture fc(
        [&]() -> Result<BackendPtr> {
            ++rebuilds;
            return scripted("p2", {Step{"", test::fill_with(4, 4, 1)}, Step{lost, nullptr}});
        },
        [&]() -> Result<BackendPtr> {
            ++fallbacks;
            return scripted("f", {Step{"", test::fill_with(2, 2, 0)}});
        },
        scripted("p", {Step{lost, nullptr}}), nullptr, log.fn(), &clock);
    platform::CaptureFrame f;
    auto r = fc.grab_changed(f);
    ASSERT_TRUE(r.ok());
    // The call that meets the loss already returns the first frame of the rebuilt grabber; the
    // caller sees no error.
    EXPECT_TRUE(*r);
    EXPECT_EQ(fc.name(), "p2");
    EXPECT_EQ(rebuilds, 1);
    ASSERT_FALSE(log.v.empty());
    // The log names the grabber that failed, p, and not the one that replaced it.
    EXPECT_EQ(log.v[0], std::string("PERF host capture-error backend=p err=") + lost);
    // One second later p2 is lost as well. That is too soon after the first rebuild, so the
    // fallback is built and rebuilds stays at 1.
    clock.step(std::chrono::seconds(1));
    r = fc.grab_changed(f);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(fc.name(), "f");
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(fallbacks, 1);
    // The size follows the grabber in use: the fallback's frame is 2x2, the one before it was 4x4.
    EXPECT_EQ(fc.size(), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
}

TEST(FallbackCapture, OtherErrorsFallBackForGoodAndFallbackErrorsRepeat) {
    Lines log;
    int rebuilds = 0, attempts = 0;
    FallbackCapture fc([&]() -> Result<BackendPtr> { return ++rebuilds, scripted("p", {}); },
                       [&]() -> Result<BackendPtr> {
                           // The first two attempts fail and the third succeeds, so the fallback
                           // has to be tried again on each grab.
                           if (++attempts < 3) return err("no screen");
                           return scripted("f", {Step{"", test::fill_with(2, 2, 0)}});
                       },
                       scripted("p", {Step{"xshm unsupported visual depth=16", nullptr}}), nullptr,
                       log.fn());
    platform::CaptureFrame f;
    // Between failed attempts no grabber is held: the name is "none", the size is 0x0, and the
    // caller gets the fallback's own error.
    for (int i = 0; i < 2; ++i) {
        auto r = fc.grab_changed(f);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "no screen");
        EXPECT_EQ(fc.name(), "none");
        EXPECT_EQ(fc.size(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    }
    auto r = fc.grab_changed(f);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(fc.name(), "f");
    EXPECT_EQ(rebuilds, 0);
}

TEST(FallbackCapture, OverlayReachesEveryGrabber) {
    // The capture owns the grabber, so the test keeps a shared log to see the calls made on it.
    auto fb_log = std::make_shared<test::ScriptLog>();
    FallbackCapture fc(
        []() -> Result<BackendPtr> { return err("x"); },
        [&]() -> Result<BackendPtr> {
            return BackendPtr(std::make_unique<ScriptedBackend>("f", std::deque<Step>{}, fb_log));
        },
        scripted("p", {Step{"bad", nullptr}}), nullptr, nullptr);
    // The fallback does not exist yet. The setting has to be remembered and given to it once it is
    // built, or the cursor would come back after a switch.
    fc.set_cursor_overlay(false);
    platform::CaptureFrame f;
    ASSERT_TRUE(fc.grab_changed(f).ok());
    EXPECT_EQ(fb_log->overlay_calls, std::vector<bool>{false});
}

TEST(OverlayToggle, AppliesSharedFlagOnceAtNextGrab) {
    auto inner_log = std::make_shared<test::ScriptLog>();
    auto shared = std::make_shared<std::atomic<bool>>(true);
    Lines log;
    OverlayToggle t(std::make_unique<ScriptedBackend>("x", std::deque<Step>{}, inner_log), shared,
                    log.fn());
    platform::CaptureFrame f;
    ASSERT_TRUE(t.grab_changed(f).ok());
    // The flag still has its starting value, so nothing is passed on.
    EXPECT_TRUE(inner_log->overlay_calls.empty());
    shared->exchange(false);
    ASSERT_TRUE(t.grab_changed(f).ok());
    // The second grab finds the flag unchanged: one change gives one call and one log line,
    // whichever grab method sees it.
    ASSERT_TRUE(t.grab(f).ok());
    EXPECT_EQ(inner_log->overlay_calls, std::vector<bool>{false});
    EXPECT_EQ(log.v, std::vector<std::string>{"PERF host cursor-overlay=off"});
    // A direct call does not wait for a grab. It reaches the inner grabber at once and is stored
    // in the shared flag.
    t.set_cursor_overlay(true);
    EXPECT_EQ(inner_log->overlay_calls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(shared->load());
}

TEST(ChooseBackend, EnvironmentBaselineAndUnavailablePrimary) {
    int primaries = 0;
    GrabberFactories ok{[&]() -> Result<BackendPtr> { return ++primaries, scripted("p", {}); },
                        []() -> Result<BackendPtr> { return scripted("f", {}); }};
    struct Case {
        const char* env;
        bool baseline;
        const char* name;
        int primaries;
    };
    // The names match in any letter case, but " gdi" with a leading space does not match and
    // leaves the primary in place. The baseline switch takes the fallback by itself. A count of 0
    // shows that the primary was not even built.
    for (const Case& c :
         {Case{"XImage", false, "f", 0}, Case{"gDi", false, "f", 0}, Case{" gdi", false, "p", 1},
          Case{"", true, "f", 0}, Case{nullptr, false, "p", 1}}) {
        if (c.env)
            setenv("TAVRO_CAPTURE", c.env, 1);
        else
            unsetenv("TAVRO_CAPTURE");
        primaries = 0;
        auto b = choose_capture_backend(c.baseline, nullptr, ok);
        ASSERT_TRUE(b.ok());
        EXPECT_EQ((*b)->name(), c.name) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(primaries, c.primaries);
    }
    // The environment belongs to the whole process, so the variable is removed before the checks
    // below and for later tests.
    unsetenv("TAVRO_CAPTURE");
    Lines log;
    GrabberFactories no_primary{
        []() -> Result<BackendPtr> { return err("xshm: no MIT-SHM extension"); },
        []() -> Result<BackendPtr> { return scripted("f", {}); }};
    auto b = choose_capture_backend(false, log.fn(), no_primary);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ((*b)->name(), "f");
    // The start of the line is fixed text; only the part after err= comes from the grabber that
    // could not be built.
    EXPECT_EQ(log.v, std::vector<std::string>{
                         "PERF host dxgi-unavailable err=xshm: no MIT-SHM extension"});
    GrabberFactories none{no_primary.primary,
                          []() -> Result<BackendPtr> { return err("no screen"); }};
    auto e = choose_capture_backend(false, nullptr, none);
    ASSERT_FALSE(e.ok());
    // When neither can be built, the caller gets the fallback's error, not the primary's.
    EXPECT_EQ(e.error(), "no screen");
}

}  // namespace
}  // namespace tavro::host
