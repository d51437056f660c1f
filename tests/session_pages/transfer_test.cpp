// The file-transfer page on headless frames: the empty state, the panes' width, the
// direction buttons by selection, the states of "On the way" with Retry, and the texts.
#include <gtest/gtest.h>

#include "app/texts.h"
#include "tests/session_pages/page_frames.h"
#include "ui/pages/transfer.h"

using namespace tavro;
using namespace tavro::ui;

namespace {

class TransferPage : public ::testing::Test {
  public:
    test::SceneApp preview() {
        return test::make_scene_app(test::scene_named("transfer-preview"), clock, Lang::En, true);
    }
    // The round buttons: the 22-point discs, send first.
    static std::vector<const Shape*> direction_buttons(const test::PageFrames& page) {
        std::vector<const Shape*> out;
        for (const Shape& s : page.log)
            if (s.kind == Shape::Kind::Disc && s.radius == 22) out.push_back(&s);
        return out;
    }
    // The frames of the two panes: the first two rectangles with radius 14 (the card of
    // "On the way" comes after them).
    static std::vector<Rect> panes(const test::PageFrames& page) {
        std::vector<Rect> out;
        for (const Shape& s : page.log)
            if (s.kind == Shape::Kind::Rect && s.rounding == Rounding::same(14) && out.size() < 2)
                out.push_back(s.rect);
        return out;
    }
    std::size_t queued(const app::App& a, std::string_view name) {
        std::size_t n = 0;
        for (const app::TransferEntry& t : a.transfers)
            n += t.name == name && std::holds_alternative<app::transfer::Queued>(t.state);
        return n;
    }

    ManualClock clock;
    const Texts& en = texts_en();
};

}  // namespace

TEST_F(TransferPage, EmptyListsShowOnlyTheEmptyState) {
    for (const char* scene : {"transfer-empty"}) {
        test::SceneApp s = test::make_scene_app(test::scene_named(scene), clock, Lang::En, true);
        test::PageFrames page;
        page.settle(*s.app);
        EXPECT_TRUE(page.shows(en[tx::kFileTransferNotAvailable]));
        EXPECT_FALSE(page.shows(en[tx::kOnTheWay]));
    }
    // In preview too, once every list is empty.
    test::SceneApp s = preview();
    s.app->local_files.clear();
    s.app->remote_files.clear();
    s.app->transfers.clear();
    test::PageFrames page;
    page.settle(*s.app);
    EXPECT_TRUE(page.shows(en[tx::kFileTransferNotAvailable]));
    // One list is enough for the page; an empty "On the way" says so.
    s.app->remote_files = {{12, "a.txt", "01.01.2026"}};
    page.settle(*s.app);
    EXPECT_TRUE(page.shows(en[tx::kOnTheWay]));
    EXPECT_TRUE(page.shows(en[tx::kNoFilesOnTheWay]));
}

TEST_F(TransferPage, PanesKeepTheirWidthInANarrowWindow) {
    test::SceneApp s = preview();
    struct Case {
        float window;
        float pane;
    };
    // The page is the window less 116 (rail and margins) and the scroll bar's room.
    for (const Case& c : {Case{1280, 0}, Case{560, 200}}) {
        test::PageFrames page(c.window, 800);
        page.settle(*s.app);
        const std::vector<Rect> p = panes(page);
        ASSERT_EQ(p.size(), 2u) << c.window;
        EXPECT_EQ(p[0].width(), p[1].width());
        EXPECT_EQ(p[0].min.y, p[1].min.y);
        if (c.pane > 0) {
            EXPECT_EQ(p[0].width(), c.pane);
            // Into the room of the buttons (64 and the spacing on both sides).
            EXPECT_LT(p[1].min.x - p[0].max.x, 64 + 24);
        } else {
            EXPECT_GE(p[1].min.x - p[0].max.x, 64 + 24);
        }
    }
}

TEST_F(TransferPage, DirectionButtonsFollowTheSelection) {
    test::SceneApp s = preview();
    app::App& a = *s.app;
    test::PageFrames page;
    page.settle(a);
    // A file is selected on this side, nothing on the other.
    std::vector<const Shape*> b = direction_buttons(page);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NE(b[0]->fill, at_alpha(page.th.raised, 200));
    EXPECT_EQ(b[1]->fill, at_alpha(page.th.raised, 200));
    const Vec2 send = b[0]->points[0], fetch = b[1]->points[0];
    EXPECT_EQ(fetch.y - send.y, 52);

    // Twice Send: the same file twice, both queued.
    page.click(a, send);
    page.click(a, send);
    EXPECT_EQ(queued(a, "rapor-2026.pdf"), 2u);
    EXPECT_EQ(a.selected_local_file, 1u);  // the selection stays
    page.settle(a);
    EXPECT_EQ(page.count_text(en[tx::kQueued]), 3u);

    // A folder disables Send; a disabled button appends nothing.
    page.click_text(a, "Faturalar");
    EXPECT_EQ(a.selected_local_file, 0u);
    page.settle(a);
    EXPECT_EQ(direction_buttons(page)[0]->fill, at_alpha(page.th.raised, 200));
    const std::size_t n = a.transfers.size();
    page.click(a, send);
    EXPECT_EQ(a.transfers.size(), n);

    // A file on the other side enables Fetch; clicking the selected row keeps it.
    page.click_text(a, "yedek.bak");
    page.click_text(a, "yedek.bak");
    EXPECT_EQ(a.selected_remote_file, 3u);
    page.settle(a);
    EXPECT_NE(direction_buttons(page)[1]->fill, at_alpha(page.th.raised, 200));
    page.click(a, fetch);
    ASSERT_EQ(a.transfers.size(), n + 1);
    EXPECT_EQ(a.transfers.back().name, "yedek.bak");
    EXPECT_EQ(a.transfers.back().size, 2254857830u);
    // A selection past the end of its list disables the button too.
    a.selected_remote_file = 17;
    page.settle(a);
    EXPECT_EQ(direction_buttons(page)[1]->fill, at_alpha(page.th.raised, 200));
}

TEST_F(TransferPage, StatesReasonsAndRetry) {
    test::SceneApp s = preview();
    app::App& a = *s.app;
    a.transfers.push_back({"disk.img", app::transfer::Failed{"disk_error"}, 1024});
    test::PageFrames page;
    page.settle(a);
    EXPECT_TRUE(page.shows("%64 \xC2\xB7 arm carrying"));
    EXPECT_TRUE(page.shows(en[tx::kDelivered]));
    EXPECT_TRUE(page.shows(en[tx::kFailedNoSpace]));
    EXPECT_TRUE(page.shows("disk_error"));  // any other reason as it stands
    EXPECT_TRUE(page.shows("4,2 MB"));
    EXPECT_EQ(page.count_text(en[tx::kRetry]), 2u);

    page.click_text(a, en[tx::kRetry]);
    EXPECT_TRUE(std::holds_alternative<app::transfer::Queued>(a.transfers[3].state));
    page.settle(a);
    EXPECT_FALSE(page.shows(en[tx::kFailedNoSpace]));
    EXPECT_EQ(page.count_text(en[tx::kRetry]), 1u);
}

TEST(TransferTexts, UpperCaseAndProgress) {
    EXPECT_EQ(upper_case("Name"), "NAME");
    EXPECT_EQ(upper_case("Tarih"), "TARIH");  // no dotted capital I, whatever the language
    EXPECT_EQ(upper_case("Boyut"), "BOYUT");
    EXPECT_EQ(upper_case("ıişğüöç"), "IIŞĞÜÖÇ");
    EXPECT_EQ(upper_case("a\xFF"
                         "b"),
              "A\xFF"
              "B");  // a stray byte stays as it was
    const Texts& en = texts_en();
    EXPECT_EQ(sending_label(en, 0.42f), "%42 \xC2\xB7 arm carrying");
    EXPECT_EQ(sending_label(en, 0.006f), "%1 \xC2\xB7 arm carrying");
    EXPECT_EQ(sending_label(en, 1.7f), "%100 \xC2\xB7 arm carrying");
    EXPECT_EQ(sending_label(texts_tr(), 0.0f), "%0 \xC2\xB7 kol taşıyor");
}

TEST(TransferPane, ListShowsWholeRowsOnly) {
    struct Case {
        std::size_t rows;
        float height;
    };
    // Rows of 32, 2 apart, as many as fit whole in 180: five.
    for (const Case& c : {Case{0, 0}, Case{1, 32}, Case{5, 168}, Case{6, 168}, Case{1000, 168}})
        EXPECT_EQ(file_list_height(c.rows), c.height) << c.rows;
}
