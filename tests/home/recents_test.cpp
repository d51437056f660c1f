// The recent-connections card: column fitting, age texts, sorting by the headings, the
// row action in both modes, the empty state and a stale display order.
#include "home_fixture.h"

using namespace tavro;
using namespace tavro::test;
using namespace tavro::ui;

namespace {

// The name column takes what the others leave. Without "Last seen" they need 262 (637 - 375), with
// it 382 (638 - 256), and at 1000 the name gets 1000 - 382 = 618. It never goes below 120: a width
// of 300 would leave 38 and gives 120.
TEST(RecentColumnsFit, LastSeenShowsFrom638) {
    struct Row {
        float w;
        bool last_seen;
        float name;
    } rows[] = {
        {637, false, 375}, {638, true, 256}, {1000, true, 618}, {300, false, 120}, {0, false, 120},
    };
    for (const Row& r : rows) {
        const RecentColumns c = fit_recent_columns(r.w);
        EXPECT_EQ(c.last_seen, r.last_seen) << r.w;
        EXPECT_EQ(c.name_width, r.name) << r.w;
    }
}

// Ages are in seconds and round down to whole units: 3599 / 60 gives 59 minutes and 86399 / 3600
// gives 23 hours. The rows sit on both sides of each limit. A negative age, from a time ahead of
// the clock, reads as "just now", and days go on counting without a larger unit.
TEST(RecentAges, EachBandHasItsText) {
    const Texts& en = texts_en();
    struct Row {
        std::int64_t d;
        const char* text;
    } rows[] = {
        {-3600, "just now"},        {0, "just now"},
        {59, "just now"},           {60, "1 min ago"},
        {3599, "59 min ago"},       {3600, "1 h ago"},
        {86399, "23 h ago"},        {86400, "yesterday"},
        {172799, "yesterday"},      {172800, "2 d ago"},
        {86400 * 400, "400 d ago"},
    };
    for (const Row& r : rows) EXPECT_EQ(recent_age_text(en, r.d), r.text) << r.d;
    EXPECT_EQ(recent_age_text(texts_tr(), 120), "2 dk önce");
}

class Recents : public HomeTest {
  public:
    // Fills three entries with ages of 100 s, 10 s and 2 h. Newest first and A to Z give the same
    // order here (Alfa, beta, gamma), so tests also check recents_sort and the flipped order to
    // tell the two apart.
    void fill() {
        const auto now = static_cast<std::uint64_t>(app::unix_now(*app));
        app->recents = {{"beta", 300000003, now - 100, true},
                        {"Alfa", 200000002, now - 10, false},
                        {"gamma %s ##", 100000001, now - 7200, false}};
        // The page goes through recents_order, which holds indices into recents, so it has to be
        // rebuilt after the list is replaced.
        app::order_recents(*app);
        app->lang = Lang::En;
    }
    std::vector<std::string> names_in_order() const {
        std::vector<std::string> out;
        for (std::size_t i : app->recents_order) out.push_back(app->recents[i].name);
        return out;
    }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and
    // the calling test goes on.
    void click_heading(std::string_view h) {
        const auto r = text_rect(h);
        ASSERT_TRUE(r) << h;
        click(r->center());
        frames(2);
    }
    // The row's "Reach out" button: the one level with the row's name.
    void reach_out_on(std::string_view name) {
        const auto n = text_rect(name);
        ASSERT_TRUE(n) << name;
        // Every row has the same button text, so the right one is found by height: its top must be
        // within 4 units of the top of the name.
        for (const Shape* s : texts("Reach out"))
            if (std::abs(s->points[0].y - n->min.y) < 4) {
                // The small offset moves the click from the text's corner point to its inside.
                click(s->points[0] + Vec2{10, 6});
                frames(2);
                return;
            }
        FAIL() << "no button for " << name;
    }
};

TEST_F(Recents, HeadingsSortAndFlip) {
    real();
    fill();
    frames(2);
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Alfa", "beta", "gamma %s ##"}));
    EXPECT_TRUE(shows("gamma %s ##"));  // outside text is drawn as it stands

    click_heading("Last seen");  // the active column flips: oldest first
    EXPECT_TRUE(app->recents_ascending);
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"gamma %s ##", "beta", "Alfa"}));

    click_heading("Name");  // another column starts A to Z
    // The columns are numbered 0 for the name, 1 for the id and 2 for the last-seen time.
    EXPECT_EQ(app->recents_sort, 0);
    EXPECT_TRUE(app->recents_ascending);
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Alfa", "beta", "gamma %s ##"}));
    click_heading("Name");
    EXPECT_FALSE(app->recents_ascending);
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"gamma %s ##", "beta", "Alfa"}));

    // Ids start from the smallest: 100000001 (gamma), 200000002 (Alfa), 300000003 (beta), an order
    // neither of the other columns gives.
    click_heading("ID");
    EXPECT_EQ(app->recents_sort, 1);
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"gamma %s ##", "Alfa", "beta"}));
    click_heading("Last seen");  // ages start newest first
    EXPECT_EQ(app->recents_sort, 2);
    EXPECT_FALSE(app->recents_ascending);
}

TEST_F(Recents, RowActionInRealModePreparesTheFormAndSendsNothing) {
    real();
    fill();
    // A typed password and a shown error stand for an earlier attempt; choosing a row must clear
    // both, as they do not belong to the new peer.
    app->password_text = "111-222";
    app->connect_error = true;
    frames(2);
    reach_out_on("beta");
    EXPECT_EQ(app->id_text, "300 000 003");
    EXPECT_EQ(app->password_text, "");
    EXPECT_FALSE(app->connect_error);
    EXPECT_FALSE(app->outgoing);
    // The focus request takes frames to be carried out. Afterwards the flag must be down again and
    // the password entry must hold the focus.
    frames(3);
    EXPECT_FALSE(app->focus_password);
    EXPECT_EQ(ui().tk.focus.focused(), app->password_entry_widget);
    EXPECT_TRUE(of_kind<cmd::Connect>(sent()).empty());
}

TEST_F(Recents, RowActionInPreviewStartsTheAttempt) {
    preview();
    fill();
    // An empty name leaves no text to find the row by, so reach_out_on cannot be used and the
    // button is located through the id text.
    app->recents[0].name = "";
    frames(2);
    const auto ids = texts("300 000 003");
    ASSERT_FALSE(ids.empty());
    for (const Shape* s : texts("Reach out"))
        if (std::abs(s->points[0].y - ids[0]->points[0].y) < 4) click(s->points[0] + Vec2{10, 6});
    frames(2);
    ASSERT_TRUE(app->outgoing);
    EXPECT_EQ(app->outgoing->peer_name, "");  // the stored name, even empty
    EXPECT_EQ(app->outgoing->peer_id, 300000003u);
    EXPECT_EQ(app->outgoing->stage, 255);
    frames(1);
    EXPECT_TRUE(shows("Reaching out…"));
}

TEST_F(Recents, EmptyListShowsOnlyTheHeadingAndTheMascot) {
    real();
    app->lang = Lang::En;
    frames(2);
    EXPECT_TRUE(shows("Recent connections"));
    EXPECT_TRUE(shows("No connections yet. Reach out first."));
    EXPECT_FALSE(shows("Name"));
    EXPECT_FALSE(shows("Last seen"));
}

// The page takes 38 units around the columns, so these widths leave 637 and 638, the two sides of
// the limit. "just now" is the age of Alfa, 10 s.
TEST_F(Recents, NarrowCardDropsLastSeen) {
    real();
    fill();
    window(960, 1600);
    draw_page(637 + 38);
    draw_page(637 + 38);
    EXPECT_FALSE(shows("Last seen"));
    EXPECT_FALSE(shows("just now"));
    draw_page(638 + 38);
    EXPECT_TRUE(shows("Last seen"));
    EXPECT_TRUE(shows("just now"));
}

TEST_F(Recents, AStaleOrderIndexIsSkipped) {
    real();
    fill();
    // There are three entries, so index 7 points past the end of recents.
    app->recents_order.push_back(7);
    // The page draws with a raster helper thread, which a plain fork would leave behind in
    // the child; the child starts afresh instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a debug build the block must die with a message that contains recents_order. With NDEBUG
    // the block simply runs, and the expectations inside it check that the valid rows are still
    // drawn.
    EXPECT_DEBUG_DEATH(
        {
            frames(2);
            EXPECT_TRUE(shows("Alfa"));
            EXPECT_TRUE(shows("gamma %s ##"));
        },
        "recents_order");
}

}  // namespace
