// The outgoing-connection card: the stage and reach the router prepares in both modes,
// the steps, status lines and check code it shows, and pulling the attempt back.
#include <cmath>

#include "home_fixture.h"
#include "tests/ui/ui_print.h"

using namespace tavro;
using namespace tavro::test;
using namespace tavro::ui;

namespace {

// Stage 255 stands for "no report yet". The id 482913775 is the one the card prints in groups of
// three, "482 913 775". Tests that need a session id or a check code set sid or sas on the result
// afterwards.
app::PendingConnect attempt(std::uint8_t stage, double started = 0.0) {
    return app::PendingConnect{"Ofis PC", std::nullopt, std::nullopt, started, 482913775, stage};
}

// In real mode the stage comes from the report alone: the first row has 50 s on the clock and
// still expects stage 0. The preview rows keep stage at 255, so the expected stage can come only
// from now - started: 1.2 s gives 1, 3.52 s gives 3, and a long wait stays at 3.
TEST(OutgoingStage, RealModeFollowsTheReportsAndPreviewTheClock) {
    struct Row {
        bool real;
        std::uint8_t stage;
        double started, now;
        int s;
        // The real-mode values grow by 0.3125 a stage and are held at 1: stage 2 gives 3 * 0.3125
        // = 0.9375, while stage 3 would give 1.25.
        float reach;
    } rows[] = {
        {true, 255, 0, 50, 0, 0.3125f},     {true, 1, 0, 0, 1, 0.625f},
        {true, 2, 0, 0, 2, 0.9375f},        {true, 3, 0, 0, 3, 1.0f},
        {true, 9, 0, 0, 3, 1.0f},       // no such phase: the last
        {false, 255, -1, 10, 0, 0.0f},  // not stamped yet
        {false, 255, 20, 10, 0, 0.0f},  // stamped in the future
        {false, 255, 10, 11.2, 1, 0.3409f}, {false, 255, 10, 13.52, 3, 1.0f},
        {false, 255, 10, 100, 3, 1.0f},
    };
    for (const Row& r : rows) {
        const OutgoingView v = outgoing_view(attempt(r.stage, r.started), r.real, "relay.x", r.now);
        // The cast makes a failure print the stage as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(v.stage, r.s) << int(r.stage) << " at " << r.now;
        EXPECT_NEAR(arm_reach(v.progress), r.reach, 1e-3) << int(r.stage) << " at " << r.now;
        // The relay host goes in for both modes but comes back only in preview.
        EXPECT_EQ(v.relay_host, r.real ? "" : "relay.x");
    }
}

class Outgoing : public HomeTest {
  public:
    // Picks drawn shapes by kind, radius and colour. The pointers refer to elements of log, so use
    // them before log changes.
    std::vector<const Shape*> circles(float radius, Rgba color, Shape::Kind kind) const {
        std::vector<const Shape*> out;
        for (const Shape& s : log) {
            if (s.kind != kind || std::fabs(s.radius - radius) > 1e-3f) continue;
            // A disc carries its colour in the fill, an outlined circle in the stroke.
            if ((kind == Shape::Kind::Disc ? s.fill : s.stroke.color) == color) out.push_back(&s);
        }
        return out;
    }
};

TEST_F(Outgoing, BeforeTheFirstReportStepOneIsCurrentAndNothingElseShows) {
    real();
    app->lang = Lang::En;
    app->outgoing = attempt(255);
    reduce = true;
    frames(2);
    EXPECT_TRUE(shows("Reaching out…"));
    EXPECT_TRUE(shows("Ofis PC · 482 913 775"));
    EXPECT_FALSE(shows("Route: via the relay server"));
    EXPECT_EQ(circles(12, theme().accent, Shape::Kind::Circle).size(), 1u);  // still: no pulse
    EXPECT_EQ(circles(5, theme().accent, Shape::Kind::Disc).size(), 1u);
    // One ring in the accent colour and three in the border colour make up the four steps.
    EXPECT_EQ(circles(12, theme().border, Shape::Kind::Circle).size(), 3u);
}

TEST_F(Outgoing, TheCheckCodeAppearsWhenItArrives) {
    real();
    app->lang = Lang::En;
    app->outgoing = attempt(2);
    frames(2);
    EXPECT_TRUE(shows("Route: via the relay server"));
    EXPECT_TRUE(shows("Ink: end-to-end encrypted"));
    EXPECT_TRUE(shows("Waiting for the other side's permission"));
    // The hint belongs to the code, so it must stay away while sas is empty, even at the stage
    // that waits for permission.
    EXPECT_FALSE(shows("Must match the code shown on the other side"));
    app->outgoing->sas = "4071";
    frames(1);
    // The digits are drawn with spaces between them, so a search for "4071" would not match this
    // text.
    EXPECT_TRUE(shows("4 0 7 1"));
    EXPECT_TRUE(shows("Must match the code shown on the other side"));
}

TEST_F(Outgoing, AtStageThreeEveryStepIsDoneAndThePeerIsConnected) {
    real();
    app->lang = Lang::En;
    app->outgoing = attempt(3);
    app->outgoing->peer_name = std::string(120, 'W');  // drawn whole, never cut
    frames(2);
    EXPECT_TRUE(shows("The arm is yours"));
    EXPECT_TRUE(shows(std::string(120, 'W')));
    // A finished step is a filled disc of the same radius 12 that the pending rings have, so four
    // discs and no border ring mean that no step is left open.
    EXPECT_EQ(circles(12, theme().accent, Shape::Kind::Disc).size(), 4u);
    EXPECT_TRUE(circles(12, theme().border, Shape::Kind::Circle).empty());
    // The peer's screen is recognised by its shape alone: an outline in the ok colour, 2 wide, on
    // a rectangle exactly 150 wide. Changing either size in the card means changing it here.
    bool green_screen = false;
    for (const Shape& s : log)
        green_screen |= s.kind == Shape::Kind::Rect && s.stroke.color == theme().ok &&
                        s.stroke.width == 2.0f && s.rect.width() == 150;
    EXPECT_TRUE(green_screen);
    EXPECT_FALSE(shows("Waiting for the other side's permission"));
}

TEST_F(Outgoing, ThePeersPupilsShowOnTheWhiteOfItsEyesInBothThemes) {
    real();
    app->outgoing = attempt(2);
    reduce = true;  // no blink
    for (bool night : {true, false}) {
        dark = night;
        frames(2);
        // The white of the eye is the same in both themes, so the pupil needs the dark colour of
        // each: the background at night, the text colour by day.
        const Rgba pupil = night ? theme().bg : theme().text;
        EXPECT_EQ(circles(9, kWhite, Shape::Kind::Disc).size(), 2u) << night;
        EXPECT_EQ(circles(4.5f, pupil, Shape::Kind::Disc).size(), 2u) << night;
    }
}

TEST_F(Outgoing, PreviewShowsItsOwnRouteLines) {
    preview();
    app->lang = Lang::En;
    app->relay_host = "relay.example.net";
    app->outgoing = attempt(255, 0.0);
    // The attempt started at 0 and carries no reported stage, so 3.4 s on the clock is what brings
    // the card to its last stage.
    ui().time = 3.4;
    ui().step = 0;
    frames(2);
    EXPECT_TRUE(shows("The arm is yours"));
    EXPECT_TRUE(shows("Route: direct (P2P)"));
    EXPECT_TRUE(shows("Fallback route: relay.example.net"));
    EXPECT_TRUE(shows("Latency: 24 ms"));
}

TEST_F(Outgoing, WithReducedMotionTheArmHoldsStill) {
    real();
    app->outgoing = attempt(1);
    reduce = true;
    // Collects the centres of the discs filled with 0xFF7A59, in drawing order, so that two frames
    // can be compared as plain lists.
    auto arm = [&] {
        std::vector<Vec2> centres;
        for (const Shape& s : log)
            if (s.kind == Shape::Kind::Disc && s.fill == rgb(0xFF7A59))
                centres.push_back(s.points[0]);
        return centres;
    };
    frames(1);
    const auto first = arm();
    // Moves the clock between the two frames; a position that depended on time would differ in the
    // second list.
    ui().time += 0.7;
    frames(1);
    // Without this check two empty lists would compare equal and the test would pass with no arm
    // drawn.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(arm(), first);
}

TEST_F(Outgoing, PullingBackBeforeTheIdIsKnownWaitsForIt) {
    real();
    app->lang = Lang::En;
    app->outgoing = attempt(255);
    frames(2);
    // The button is found by its drawn text, so the card must have been drawn before the click.
    click(text_rect("Pull the arm back")->center());
    frames(2);
    EXPECT_FALSE(app->outgoing);
    // With no session id there is nothing to name in a Disconnect, so the wish is kept in this
    // flag and nothing is sent yet.
    EXPECT_TRUE(app->net->cancel_outgoing);
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(app->toasts.size(), 1u);
    EXPECT_EQ(app->toasts[0].text, "The arm was pulled back.");
    EXPECT_EQ(app->toasts[0].kind, app::ToastKind::Info);
    frames(1);
    EXPECT_TRUE(shows("Connect to someone"));  // the page is back
    // The attempt has left the card, but the pending cancel still counts as an outgoing
    // connection.
    EXPECT_TRUE(shows("An outgoing connection is already open or pending."));

    // The session id arrives: the core closes it.
    event(ev::OutgoingProgress{77, OutgoingPhase::Paired});
    // This frame handles the event. The id it brings, 77, must be the one in the single Disconnect
    // that follows.
    frame();
    const auto d = of_kind<cmd::Disconnect>(sent());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].sid, 77u);
}

TEST_F(Outgoing, PullingBackAKnownSessionDisconnectsIt) {
    real();
    app->lang = Lang::En;
    app->outgoing = attempt(2);
    // With the id already known, the Disconnect goes out directly and the cancel flag stays unset.
    app->outgoing->sid = 41;
    frames(2);
    click(text_rect("Pull the arm back")->center());
    frames(2);
    const auto d = of_kind<cmd::Disconnect>(sent());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].sid, 41u);
    EXPECT_FALSE(app->net->cancel_outgoing);
}

// Preview has no session to close, so the attempt disappearing and the toast are the whole effect.
TEST_F(Outgoing, PullingBackInPreviewOnlyEndsTheAttempt) {
    preview();
    app->lang = Lang::En;
    app->outgoing = attempt(255, 0.0);
    frames(2);
    click(text_rect("Pull the arm back")->center());
    frames(2);
    EXPECT_FALSE(app->outgoing);
    ASSERT_EQ(app->toasts.size(), 1u);
    EXPECT_EQ(app->toasts[0].text, "The arm was pulled back.");
}

}  // namespace
