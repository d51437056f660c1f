// The Chat page: grouping, day lines and the session marker as rows of the layout, the
// cache that measures each line once, the choice of conversation, sending (trimmed, to the
// peer, the store and the slot; in preview to the sample chat) and the length limit of the
// network thread, on headless frames with synthetic input.
#include <gtest/gtest.h>

#include "app/texts.h"
#include "net/session.h"
#include "tests/app/fixture.h"
#include "tests/session_pages/page_frames.h"
#include "ui/pages/chat_messages.h"
#include "ui/pages/chat_send.h"

using namespace tavro;
using namespace tavro::ui;
using app::ChatLine;

namespace {

ChatLine line(std::string clock, bool out, std::int64_t ts = 0, std::uint8_t status = 0,
              std::string text = "x") {
    return ChatLine{std::move(text), std::move(clock), ts, out, status};
}

ChatLayout layout_of(const std::vector<ChatLine>& lines) {
    ChatLayout l;
    for (const ChatLine& c : lines) l.append(c, {40, 17});
    return l;
}

std::vector<ChatRow> bubbles(const ChatLayout& l) {
    std::vector<ChatRow> out;
    for (const ChatRow& r : l.rows())
        if (r.kind == ChatRow::Kind::Bubble) out.push_back(r);
    return out;
}

// The gap above row `i` of the layout.
float gap_before(const ChatLayout& l, std::size_t i) {
    return l.rows()[i].top - (l.rows()[i - 1].top + l.rows()[i - 1].height);
}

}  // namespace

TEST(ChatLayout, ClockLabelsDaysAndPeerLabels) {
    struct Clock {
        std::string_view label;
        std::optional<std::int64_t> minutes;
    };
    for (const Clock& c :
         {Clock{"14:04", 844}, Clock{"00:00", 0}, Clock{"23:59", 1439}, Clock{"+1:-5", 55},
          Clock{"", std::nullopt}, Clock{"14", std::nullopt}, Clock{"14:", std::nullopt},
          Clock{"a:05", std::nullopt}, Clock{"1 :05", std::nullopt}, Clock{"1:2:3", std::nullopt},
          Clock{"99999999999:00", std::nullopt}})
        EXPECT_EQ(clock_minutes(c.label), c.minutes) << c.label;

    struct Day {
        std::int64_t ts;
        std::string_view label;
    };
    for (const Day& d : {Day{1, "01.01.1970"}, Day{75599, "01.01.1970"}, Day{75600, "02.01.1970"},
                         Day{-10800, "01.01.1970"}, Day{-10801, "31.12.1969"},
                         Day{1766653200, "25.12.2025"}, Day{951771600, "29.02.2000"}})
        EXPECT_EQ(day_label(chat_day(d.ts)), d.label) << d.ts;
    // The ends of the range neither overflow nor wrap.
    EXPECT_LT(chat_day(INT64_MIN), 0);
    EXPECT_GT(chat_day(INT64_MAX), 0);
    EXPECT_FALSE(day_label(chat_day(INT64_MAX)).empty());

    EXPECT_EQ(chat_peer_label("123456789"), "123 456 789");
    EXPECT_EQ(chat_peer_label("  123456789 "), "123 456 789");
    EXPECT_EQ(chat_peer_label("12345678"), "12345678");
    EXPECT_EQ(chat_peer_label("1234 56789"), "1234 56789");
    EXPECT_EQ(chat_peer_label(" Ofis PC "), "Ofis PC");
}

TEST(ChatLayout, GroupsBySideAndMinute) {
    struct Case {
        const char* what;
        ChatLine first, second;
        bool joined;
    };
    const Case cases[] = {
        {"one minute apart", line("14:04", false), line("14:05", false), true},
        {"same minute, own side", line("14:04", true), line("14:04", true), true},
        {"two minutes apart", line("14:04", false), line("14:06", false), false},
        {"across midnight", line("23:59", false), line("00:00", false), true},
        {"backwards", line("14:05", false), line("14:04", false), false},
        {"other side", line("14:04", true), line("14:04", false), false},
        {"unreadable label", line("14:04", false), line("", false), false},
        {"unreadable before", line("x", false), line("14:04", false), false},
    };
    for (const Case& c : cases) {
        const ChatLayout l = layout_of({c.first, c.second});
        const std::vector<ChatRow> b = bubbles(l);
        ASSERT_EQ(b.size(), 2u) << c.what;
        EXPECT_EQ(b[1].joined, c.joined) << c.what;
        // A peer's line shows the name only when it opens a group.
        EXPECT_EQ(b[1].named, !c.second.out && !c.joined) << c.what;
        EXPECT_EQ(b[1].top - (b[0].top + b[0].height), c.joined ? 2.0f : 10.0f) << c.what;
        EXPECT_EQ(b[1].height, 17 + 22 + 16 + (b[1].named ? 18.0f : 0.0f)) << c.what;
    }
}

TEST(ChatLayout, SessionMarkerAndDayLines) {
    using K = ChatRow::Kind;
    auto kinds = [](const ChatLayout& l) {
        std::vector<K> k;
        for (const ChatRow& r : l.rows()) k.push_back(r.kind);
        return k;
    };
    // History only: no marker among the rows; the list draws it below them.
    const std::int64_t day1 = 1766653200, day2 = day1 + 86400;
    ChatLayout history = layout_of({line("12:00", false, day1, 1), line("12:01", false, day1, 1)});
    EXPECT_FALSE(history.marker_placed());
    EXPECT_EQ(kinds(history), (std::vector<K>{K::Day, K::Bubble, K::Bubble}));

    // The marker stands before the first line of this session, which then opens a group
    // even a minute after the line before it; a new day draws its line, a line without a
    // date neither draws one nor changes the day.
    ChatLayout l = layout_of({line("12:00", false, day1, 1), line("12:01", false, day1, 0),
                              line("12:02", false, 0, 0), line("12:03", false, day1, 0),
                              line("12:04", false, day2, 0)});
    EXPECT_TRUE(l.marker_placed());
    EXPECT_EQ(kinds(l), (std::vector<K>{K::Day, K::Bubble, K::Marker, K::Bubble, K::Bubble,
                                        K::Bubble, K::Day, K::Bubble}));
    const auto& rows = l.rows();
    EXPECT_FALSE(rows[3].joined);
    EXPECT_TRUE(rows[3].named);
    EXPECT_TRUE(rows[4].joined);
    EXPECT_TRUE(rows[5].joined);   // same day as the dated line before: no new line
    EXPECT_FALSE(rows[7].joined);  // after a day line
    EXPECT_EQ(rows[6].day, chat_day(day2));
    EXPECT_EQ(rows[2].height, 24);
    EXPECT_EQ(rows[6].height, 22);
    EXPECT_EQ(gap_before(l, 2), 8);
    EXPECT_EQ(rows[0].top, 0);
}

TEST(ChatLayout, EveryLineIsMeasuredOnce) {
    ChatListCache cache;
    std::vector<ChatLine> lines;
    for (int i = 0; i < 10000; ++i)
        lines.push_back(line("12:00", i % 3 == 0, 0, 0, "line " + std::to_string(i)));
    std::size_t calls = 0;
    auto measure = [&](std::string_view t) {
        ++calls;
        return Vec2{static_cast<float>(t.size()), 17};
    };
    const float h = cache.update(lines, 1, measure).height();
    EXPECT_EQ(calls, 10000u);
    EXPECT_EQ(cache.update(lines, 1, measure).height(), h);
    EXPECT_EQ(calls, 10000u);  // nothing new

    lines.push_back(line("12:01", false, 0, 0, "new"));
    EXPECT_GT(cache.update(lines, 1, measure).height(), h);
    EXPECT_EQ(calls, 10001u);

    // A slot that keeps its newest lines drops the oldest: the rest keep their sizes, and
    // the layout is that of the lines as they stand.
    lines.erase(lines.begin(), lines.begin() + 3);
    lines.push_back(line("12:02", true, 0, 0, "newer"));
    const ChatLayout& shifted = cache.update(lines, 1, measure);
    EXPECT_EQ(calls, 10002u);
    EXPECT_EQ(shifted.lines(), lines.size());
    ChatListCache fresh;
    EXPECT_EQ(fresh.update(lines, 1, measure).height(), shifted.height());

    // Another wrap width (or font) measures again; so does another conversation.
    calls = 0;
    cache.update(lines, 2, measure);
    EXPECT_EQ(calls, lines.size());
    calls = 0;
    std::vector<ChatLine> other = {line("09:00", true, 0, 0, "a"), line("09:00", true, 0, 0, "b")};
    cache.update(other, 2, measure);
    EXPECT_EQ(calls, 2u);
}

TEST(ChatSend, TrimsAndKeepsTextsTheNetworkSends) {
    // The page's limit is the network thread's.
    EXPECT_EQ(kMaxChatSend, kMaxChatBytes);
    struct Case {
        std::string input;
        std::string_view sent;
        bool sendable, too_long;
    };
    const std::string max(kMaxChatSend, 'a');
    const std::string over(kMaxChatSend + 1, 'a');
    std::string two_byte;  // 2,049 "é": 4,098 bytes
    for (int i = 0; i < 2049; ++i) two_byte += "\xC3\xA9";
    const Case cases[] = {
        {"  hello \n", "hello", true, false},
        {"   \t ", "", false, false},
        {"", "", false, false},
        {max, max, true, false},
        {"  " + max + "\u3000", max, true, false},  // blanks around do not count
        {over, over, false, true},
        {two_byte, two_byte, false, true},
    };
    for (const Case& c : cases) {
        const ChatInput in = chat_input_state(c.input);
        EXPECT_EQ(in.text, c.sent);
        EXPECT_EQ(in.sendable, c.sendable) << in.bytes;
        EXPECT_EQ(in.too_long, c.too_long) << in.bytes;
    }
}

namespace {

// A real App (its store in a temporary home, the network thread's channels captured) with
// the Chat page on headless frames.
class ChatPage : public test::AppTest {
  public:
    void SetUp() override {
        AppTest::SetUp();
        make();
        app->page = Page::Chat;
        sent();
    }
    // A viewer session of `peer`; the start of a session shows the Sessions page, so the
    // test goes back to Chat.
    void open(std::uint32_t sid, std::uint32_t peer, const std::string& name = "Ofis PC") {
        test::open_view_session(*app, gui, *net, sid, peer, name);
        app->page = Page::Chat;
        sent();
    }
    std::vector<cmd::Chat> chats() {
        std::vector<cmd::Chat> out;
        for (NetCmd& c : sent())
            if (auto* m = std::get_if<cmd::Chat>(&c)) out.push_back(*m);
        return out;
    }
    // The input field: the 38-high box with the field's corner radius.
    Vec2 field_centre() {
        for (const Shape& s : page.log)
            if (s.kind == Shape::Kind::Rect && s.rect.height() == 38 &&
                s.rounding == Rounding::same(10))
                return s.rect.center();
        ADD_FAILURE() << "no input field drawn";
        return {0, 0};
    }
    void type_and_enter(const std::string& text) {
        page.click(*app, field_centre());
        if (!text.empty()) page.o.type(text);
        page.frame(*app);
        page.o.tap_key(Key::Enter);
        // The field takes the keyboard back within two frames.
        for (int i = 0; i < 3; ++i) page.frame(*app);
    }
    // Writes the input as if typed earlier: the field lets go of the keyboard first (while
    // it has it, what it holds wins over the App's copy).
    void set_input(std::string text) {
        page.o.tap_key(Key::Escape);
        page.frame(*app);
        page.frame(*app);
        app->chat_input = std::move(text);
    }
    test::PageFrames page;
};

}  // namespace

TEST_F(ChatPage, EnterSendsToThePeerTheStoreAndTheSlot) {
    open(41, 918203441);
    page.settle(*app);
    type_and_enter("  Merhaba %s ##1  ");

    const std::vector<cmd::Chat> c = chats();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].sid, 41u);
    EXPECT_EQ(c[0].text, "Merhaba %s ##1");
    EXPECT_TRUE(app->chat_input.empty());
    const auto& lines = app->net->view_slot->lines;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Merhaba %s ##1");
    EXPECT_TRUE(lines[0].out);
    EXPECT_EQ(lines[0].status, 0);
    EXPECT_EQ(lines[0].ts, app::unix_now(*app));
    EXPECT_EQ(lines[0].clock, app::chat_clock(lines[0].ts));
    // Stored for the session this computer opened.
    const std::vector<ChatLine> stored = app::load_chat_history(*app, 918203441);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].text, "Merhaba %s ##1");
    EXPECT_TRUE(stored[0].out);

    // The text as typed: no format or id codes eaten.
    page.settle(*app);
    EXPECT_TRUE(page.shows("Merhaba %s ##1"));
    // The field has the keyboard again: typing goes on without a click.
    page.o.type("ok");
    page.frame(*app);
    page.frame(*app);
    EXPECT_EQ(app->chat_input, "ok");
}

TEST_F(ChatPage, NothingToSendKeepsTheTextAndTheFocus) {
    open(41, 918203441);
    page.settle(*app);
    type_and_enter("");
    EXPECT_TRUE(chats().empty());
    page.o.type("a");
    page.frame(*app);
    page.frame(*app);
    EXPECT_EQ(app->chat_input, "a");  // still focused

    set_input("   ");
    page.settle(*app);
    page.click_text(*app, texts_for(app->lang)[tx::kSend]);  // disabled
    EXPECT_TRUE(chats().empty());
    EXPECT_EQ(app->chat_input, "   ");

    // Too long for the network thread: Send and Enter do nothing, the count shows.
    set_input(std::string(kMaxChatSend + 1, 'z'));
    page.settle(*app);
    EXPECT_TRUE(page.shows("4.097 / 4.096"));
    page.click_text(*app, texts_for(app->lang)[tx::kSend]);
    type_and_enter("");
    EXPECT_TRUE(chats().empty());
    set_input(std::string(kMaxChatSend + 1, 'z'));
    EXPECT_EQ(app->chat_input.size(), kMaxChatSend + 1);
    EXPECT_TRUE(app->net->view_slot->lines.empty());

    set_input(std::string(kMaxChatSend, 'z'));  // exactly 4,096 bytes go
    page.settle(*app);
    EXPECT_FALSE(page.shows("/ 4.096"));
    page.click_text(*app, texts_for(app->lang)[tx::kSend]);
    const std::vector<cmd::Chat> c = chats();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].text.size(), kMaxChatSend);
}

TEST_F(ChatPage, ChoosesTheConversationAndItsChip) {
    const Texts& tx = texts_for(app->lang);
    page.settle(*app);
    EXPECT_TRUE(page.shows(tx[tx::kOpenSessionFirstToChat]));

    open(41, 918203441);
    app::ChatSession host;
    host.peer_name = "Destek";
    host.sid = 7;
    app->net->host_slot = std::move(host);
    app->net->host_slot->lines.push_back(ChatLine{"from the host slot", "10:00", 0, false, 0});
    app->net->view_slot->lines.push_back(ChatLine{"from the view slot", "10:00", 0, false, 0});

    struct Case {
        std::optional<std::uint32_t> focus;
        std::string_view shown;
    };
    // The chips are the 13-point texts; the selected one is semibold.
    auto chip = [&](std::string_view name) -> const Shape* {
        for (const Shape& s : page.log)
            if (s.kind == Shape::Kind::Text && s.text == name && s.font.size == 13) return &s;
        return nullptr;
    };
    for (const Case& c : {Case{std::nullopt, "from the view slot"}, Case{41, "from the view slot"},
                          Case{7, "from the host slot"}, Case{99, "from the view slot"}}) {
        app->chat_sid = c.focus;
        page.settle(*app);
        EXPECT_TRUE(page.shows(c.shown)) << c.focus.value_or(0);
        const bool host_shown = c.shown == "from the host slot";
        ASSERT_TRUE(chip("Ofis PC") && chip("Destek"));
        EXPECT_EQ(chip("Ofis PC")->font.family == FontFamily::Semibold, !host_shown);
        EXPECT_EQ(chip("Destek")->font.family == FontFamily::Semibold, host_shown);
    }
    // A click on a chip chooses its conversation.
    app->chat_sid.reset();
    page.settle(*app);
    page.click(*app, chip("Destek")->points[0] + Vec2{4, 6});
    EXPECT_EQ(app->chat_sid, 7u);

    // Only the host slot: no chips, its chat.
    app->net->view_slot.reset();
    app->chat_sid.reset();
    page.settle(*app);
    EXPECT_TRUE(page.shows("from the host slot"));
    EXPECT_FALSE(chip("Destek"));
}

TEST(ChatPreview, SendsIntoTheSampleChatAndShowsTheTyping) {
    ManualClock clock;
    test::SceneApp s =
        test::make_scene_app(test::scene_named("chat-preview"), clock, Lang::En, true);
    app::App& a = *s.app;
    test::PageFrames page;
    page.settle(a);
    EXPECT_TRUE(page.shows("Ofis PC \xC2\xB7 Nermo"));
    EXPECT_TRUE(page.shows("Nermo is typing"));
    const std::size_t before = a.chat_lines.size();
    a.chat_input = " tamam ";
    page.settle(a);
    page.click_text(a, "Send");
    ASSERT_EQ(a.chat_lines.size(), before + 1);
    const ChatLine& l = a.chat_lines.back();
    EXPECT_EQ(l.text, "tamam");
    EXPECT_TRUE(l.out);
    EXPECT_EQ(l.ts, 0);
    EXPECT_EQ(l.clock, app::chat_clock(app::unix_now(a)));
    page.settle(a);
    EXPECT_FALSE(page.shows(day_label(chat_day(app::unix_now(a)))));  // no date line

    // The selected preview session names the chat; none at that index shows the empty state.
    a.selected_session = 1;
    page.settle(a);
    EXPECT_TRUE(page.shows("Anne Dizüstü \xC2\xB7 Nermo"));
    a.selected_session = 9;
    page.settle(a);
    EXPECT_TRUE(page.shows("Open a session first to chat."));
}

TEST(ChatList, StaysAtTheEndOnlyWhileScrolledThere) {
    ManualClock clock;
    test::SceneApp s = test::make_scene_app(test::scene_named("chat-live"), clock, Lang::En, true);
    app::App& a = *s.app;
    auto& lines = a.net->view_slot->lines;
    lines.clear();
    for (int i = 0; i < 300; ++i)
        lines.push_back(ChatLine{"line " + std::to_string(i), "12:00", 0, i % 2 == 0, 0});
    test::PageFrames page;
    page.settle(a);
    // At the end, and only the rows in view are painted.
    EXPECT_TRUE(page.shows("line 299"));
    EXPECT_FALSE(page.shows("line 0"));
    EXPECT_LT(page.count_text("line "), 40u);

    lines.push_back(ChatLine{"line 300", "12:01", 0, false, 0});
    page.settle(a);
    EXPECT_TRUE(page.shows("line 300"));

    // Scrolled up, a new line does not pull the list down.
    const Vec2 inside{600, 400};
    page.o.move_to(inside);
    for (int i = 0; i < 5; ++i) {
        page.o.input.push(WheelEvent{WheelUnit::Line, {0, 10}, {}});
        page.frame(a);
    }
    page.settle(a);
    EXPECT_FALSE(page.shows("line 300"));
    lines.push_back(ChatLine{"line 301", "12:01", 0, false, 0});
    page.settle(a);
    EXPECT_FALSE(page.shows("line 301"));
}
