// The connect form on headless frames with synthetic input: grouping as typed, its own
// clipboard (paste filter, digits-only copy and cut, the context menu), the Enter rules,
// the disabled reasons in order and what a submit creates and sends.
#include <imgui_internal.h>

#include "home_fixture.h"

using namespace tavro;
using namespace tavro::test;
using namespace tavro::ui;

namespace {

// Tests set the form's state directly on `app` or send input through ui(); either shows its effect
// only in the frames drawn afterwards, hence the frames() call after nearly every step.
class ConnectForm : public HomeTest {
  public:
    // The tests look for English texts, so the language is set before the first frames are drawn.
    app::App& online() {
        app::App& a = real();
        a.lang = Lang::En;
        frames(2);
        return a;
    }
    Id id_entry() const { return app->id_entry_widget; }
    Id password_entry() const { return app->password_entry_widget; }
    // ImGui keeps a single text state per context, that of the input last active, so any other
    // entry gives nullopt. The position counts separators too: the end of "123 456 789" is 11.
    std::optional<int> cursor_of(Id entry) {
        ImGui::SetCurrentContext(ui().context());
        ImGuiInputTextState* st = ImGui::GetInputTextState(entry);
        if (!st) return std::nullopt;
        return st->Stb.cursor;
    }
    // A click on "Reach out", and a frame to show what it did.
    void press_reach_out() {
        // A missing button fails the test, but the assertion leaves only this helper and the
        // calling test goes on.
        const auto r = text_rect("Reach out");
        ASSERT_TRUE(r);
        click(r->center());
        frames(3);
    }
    std::vector<cmd::Connect> connects() { return of_kind<cmd::Connect>(sent()); }
};

TEST_F(ConnectForm, TypedDigitsAreGroupedAndCutAtTheirLength) {
    online();
    focus(id_entry());
    ui().type("12345");
    frames(2);
    EXPECT_EQ(app->id_text, "123 45");
    // Together with the five digits already there this makes ten and a letter: the x is dropped,
    // the tenth digit, 0, is cut, and nine digits in three groups remain.
    ui().type("67890x");
    frames(2);
    EXPECT_EQ(app->id_text, "123 456 789");
    EXPECT_EQ(cursor_of(id_entry()), 11);
    ui().tap_key(Key::Backspace);
    frames(2);
    EXPECT_EQ(app->id_text, "123 456 78");

    focus(password_entry());
    ui().type("1234567");
    frames(2);
    EXPECT_EQ(app->password_text, "123-456");
}

TEST_F(ConnectForm, EditsInsideTheTextKeepTheGroupingAndTheCursorAfterTheSameDigits) {
    // Entry 1 is the ID, 2 the password. The cursor is kept by digits, not by characters: in the
    // first row three steps back from 7 put it at 4, just after the blank. Backspace there takes
    // the 3 rather than the blank, "12456" is regrouped as "124 56", and the cursor stands after
    // the two digits that preceded it, at 2. In the fifth row a 0 typed in front of nine digits
    // pushes the last one out.
    struct Row {
        int entry;
        std::string before;
        int left;  // arrow presses back from the end before the edit
        std::optional<Key> key;
        std::string typed, after;
        int cursor;
    } rows[] = {
        {1, "123 456", 3, Key::Backspace, "", "124 56", 2},  // over the blank: the digit before
        {1, "123 456", 4, Key::Delete, "", "123 56", 3},     // over the blank: the digit after
        {1, "123 456", 5, std::nullopt, "7", "127 345 6", 3},
        {1, "123 456", 5, std::nullopt, "x", "123 456", 2},  // a letter goes, the cursor stays
        {1, "123 456 789", 11, std::nullopt, "0", "012 345 678", 1},
        {2, "123-456", 3, Key::Backspace, "", "124-56", 2},
        {2, "1", 0, Key::Backspace, "", "", 0},
    };
    online();
    for (const Row& r : rows) {
        const std::string what = r.before + " / " + r.typed;
        std::string& field = r.entry == 1 ? app->id_text : app->password_text;
        field = r.before;
        frames(1);
        const Id entry = r.entry == 1 ? id_entry() : password_entry();
        focus(entry);
        // One key a frame, as a person types.
        auto tap = [&](Key k) {
            ui().tap_key(k);
            frames(2);
        };
        // Focus given by request selects the whole text. End drops that selection and fixes the
        // starting point for the arrow presses; without it the edit would replace everything.
        tap(Key::End);
        for (int i = 0; i < r.left; ++i) tap(Key::ArrowLeft);
        if (r.key) tap(*r.key);
        if (!r.typed.empty()) ui().type(r.typed);
        frames(2);
        EXPECT_EQ(field, r.after) << what;
        EXPECT_EQ(cursor_of(entry), r.cursor) << what;
        // An active ImGui input works on its own copy of the text, so focus is dropped before the
        // next row sets the field from outside.
        ui().tk.focus.clear();
        frames(2);
    }
}

TEST_F(ConnectForm, PasteKeepsTheDigitsAnEntryTakesAndReplacesItsText) {
    // Digits are filtered first, then cut to the entry's length and grouped: "+90 (555) 12" leaves
    // 9055512, which becomes "905 551 2". A paste without a usable digit leaves the old text
    // alone.
    struct Row {
        int entry;
        std::string before, pasted, after;
    } rows[] = {
        {1, "", "123-456-789 word 0", "123 456 789"},
        {2, "", "123-456-789 word 0", "123-456"},
        {1, "987 6", "+90 (555) 12", "905 551 2"},  // the whole text is replaced
        {1, "987 6", "no digits here", "987 6"},
        {2, "11", "\xEF\xBC\x91\xD9\xA1 12", "12"},  // only ASCII digits count
    };
    online();
    for (const Row& r : rows) {
        std::string& field = r.entry == 1 ? app->id_text : app->password_text;
        field = r.before;
        // A paste is marked as waiting for the password entry in every row, even where the ID has
        // the focus. The focused entry must still get the text, and the mark must be gone
        // afterwards, also when the paste held no digits.
        app->paste_target = 2;
        frames(1);
        focus(r.entry == 1 ? id_entry() : password_entry());
        set_clipboard("555");  // what the toolkit's own paste would insert
        paste(r.pasted);
        frames(2);
        EXPECT_EQ(field, r.after) << r.pasted;
        EXPECT_EQ(app->paste_target, 0) << r.pasted;
        // The cursor belongs at the end of the new text; a paste that changed nothing promises no
        // position.
        if (r.after != r.before) {
            EXPECT_EQ(cursor_of(r.entry == 1 ? id_entry() : password_entry()),
                      static_cast<int>(r.after.size()))
                << r.pasted;
        }
        ui().tk.focus.clear();
        frames(2);
    }
}

TEST_F(ConnectForm, PasteClearsTheIdError) {
    online();
    app->connect_error = true;
    focus(id_entry());
    paste("123456789");
    frames(2);
    EXPECT_FALSE(app->connect_error);
}

TEST_F(ConnectForm, CopyAndCutPutDigitsOnlyOnTheClipboard) {
    online();
    app->id_text = "123 456 789";
    frames(1);
    focus(id_entry());
    set_clipboard("untouched");
    copy();
    frames(2);
    EXPECT_EQ(clipboard(), "123456789");
    EXPECT_EQ(app->id_text, "123 456 789");
    // The copy above left the same digits on the clipboard, so without this reset a cut that wrote
    // nothing would pass.
    set_clipboard("untouched");
    cut();
    frames(2);
    EXPECT_EQ(clipboard(), "123456789");
    EXPECT_EQ(app->id_text, "");
    // Nothing to copy: the clipboard keeps what it had.
    copy();
    frames(2);
    EXPECT_EQ(clipboard(), "123456789");

    app->password_text = "123-456";
    frames(1);
    focus(password_entry());
    copy();
    frames(2);
    EXPECT_EQ(clipboard(), "123456");
}

TEST_F(ConnectForm, ClipboardEventsOutsideTheEntriesStayForOthers) {
    std::vector<InputEvent> events = {CopyEvent{}, PasteEvent{"1"}, TextEvent{"a"}, CutEvent{}};
    // The second argument is the focused entry and the third the entry a menu paste waits for, 0
    // meaning none. Events that are taken leave the list; the rest stay for other widgets.
    TakenClipboard t = take_clipboard_events(events, 0, 0);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_FALSE(t.copy || t.cut || t.paste);

    // Nothing focused but a menu paste waiting: only the paste is the form's.
    t = take_clipboard_events(events, 0, 1);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(t.paste, "1");
    EXPECT_FALSE(t.copy);

    events = {PasteEvent{"1"}, CopyEvent{}, PasteEvent{"2"}, PasteEvent{""}, TextEvent{"a"}};
    // Both non-empty pastes and the copy are removed, which leaves two of five events, although
    // only the later paste, "2", is used.
    t = take_clipboard_events(events, 2, 2);
    EXPECT_EQ(t.paste, "2");  // the last one
    EXPECT_TRUE(t.copy);
    EXPECT_FALSE(t.cut);
    ASSERT_EQ(events.size(), 2u);  // an empty paste and the text stay, in order
    EXPECT_TRUE(std::holds_alternative<PasteEvent>(events[0]));
    EXPECT_TRUE(std::holds_alternative<TextEvent>(events[1]));
}

TEST_F(ConnectForm, TheMenuCopiesAndPastesWithoutFocus) {
    online();
    app->password_text = "654-321";
    frames(1);
    const auto boxes = field_boxes();
    ASSERT_EQ(boxes.size(), 2u);

    // "Paste" from the ID entry's menu fills the ID entry from the clipboard.
    set_clipboard("ID: 482-913-775");
    click(boxes[0].center(), PointerButton::Secondary);
    frames(3);
    ASSERT_TRUE(text_rect("Paste"));
    click(text_rect("Paste")->center());
    frames(2);  // the press, then the release that the menu acts on
    // Choosing "Paste" only marks the target entry; the text arrives as a paste event in a later
    // frame, which fills the field and resets the mark to 0.
    EXPECT_EQ(app->paste_target, 1);
    frames(2);
    EXPECT_EQ(app->id_text, "482 913 775");
    EXPECT_EQ(app->paste_target, 0);
    EXPECT_FALSE(shows("Paste"));  // the menu closed

    // "Copy" from the password entry's menu copies its digits.
    click(boxes[1].center(), PointerButton::Secondary);
    frames(3);
    click(text_rect("Copy")->center());
    frames(3);
    EXPECT_EQ(clipboard(), "654321");
    EXPECT_FALSE(shows("Copy"));
}

TEST_F(ConnectForm, EnterInTheIdMovesToThePasswordUnlessThePasswordIsComplete) {
    online();
    app->id_text = "482 913 775";
    frames(1);
    EXPECT_TRUE(shows("No password: connects if the other side approves"));
    focus(id_entry());
    enter();
    frames(3);
    EXPECT_TRUE(connects().empty());
    EXPECT_EQ(ui().tk.focus.focused(), password_entry());
    EXPECT_FALSE(app->outgoing);

    enter();  // in the password entry: a request without password
    frames(2);
    auto c = connects();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].id, "482913775");
    EXPECT_EQ(c[0].password, "");
    EXPECT_EQ(c[0].name, app::computer_name());
    EXPECT_TRUE(c[0].want_control);
    ASSERT_TRUE(app->outgoing);
    // No recent has this ID, so the ID as grouped in the entry serves as the name, while the
    // command above carries bare digits.
    EXPECT_EQ(app->outgoing->peer_name, "482 913 775");
    EXPECT_EQ(app->outgoing->peer_id, 482913775u);
    EXPECT_EQ(app->outgoing->stage, 255);
    EXPECT_EQ(app->outgoing->started, -1.0);
    EXPECT_FALSE(app->outgoing->sid || app->outgoing->sas);
}

TEST_F(ConnectForm, WithSixPasswordDigitsEnterInTheIdSubmits) {
    online();
    app->id_text = "482 913 775";
    app->password_text = "123-456";
    app->want_control = false;
    // The first recent has another ID and must not be picked. The second matches but has no name,
    // which tells a found recent from the fallback to the grouped ID.
    app->recents = {{"Ofis", 111111111, 0, false}, {"", 482913775, 0, false}};
    frames(1);
    EXPECT_TRUE(shows("With password: connects without waiting for approval"));
    focus(id_entry());
    enter();
    frames(2);
    auto c = connects();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].password, "123456");
    EXPECT_FALSE(c[0].want_control);
    ASSERT_TRUE(app->outgoing);
    EXPECT_EQ(app->outgoing->peer_name, "");  // the recent's own name, even empty
}

TEST_F(ConnectForm, DisabledReasonsInTheirOrder) {
    // Checks run from the relay's state to a busy connection, the ID and last the password. The
    // second row breaks all four and still gives 248. An empty password is accepted like a full
    // one; only a partly typed one, such as "123", gives 251.
    struct Row {
        RelayState relay;
        bool busy_outgoing, view_slot, cancelling;
        std::string id, password;
        std::optional<std::size_t> reason;
    } rows[] = {
        {RelayState::Connecting, false, false, false, "123 456 789", "", 248},
        {RelayState::Offline, true, false, false, "1", "1", 248},  // the first row wins
        {RelayState::Online, true, false, false, "123 456 789", "", 249},
        {RelayState::Online, false, true, false, "123 456 789", "", 249},
        {RelayState::Online, false, false, true, "123 456 789", "", 249},
        {RelayState::Online, false, false, false, "123 456 78", "", 250},
        {RelayState::Online, false, false, false, "123 456 789", "123", 251},
        {RelayState::Online, false, false, false, "123 456 789", "123-456", std::nullopt},
        {RelayState::Online, false, false, false, "123 456 789", "", std::nullopt},
    };
    app::App& a = real();
    for (const Row& r : rows) {
        a.net->relay.state = r.relay;
        // All rows share one app, so each condition is either set or cleared; a leftover from the
        // row before would give the wrong reason.
        if (r.busy_outgoing)
            a.outgoing = app::PendingConnect{};
        else
            a.outgoing.reset();
        if (r.view_slot)
            a.net->view_slot = app::ChatSession{};
        else
            a.net->view_slot.reset();
        a.net->cancel_outgoing = r.cancelling;
        a.id_text = r.id;
        a.password_text = r.password;
        EXPECT_EQ(connect_disabled_reason(a), r.reason) << r.id << " / " << r.password;
    }
    a.net.reset();  // preview: never disabled
    a.id_text = "1";
    a.password_text = "12";
    EXPECT_EQ(connect_disabled_reason(a), std::nullopt);
}

TEST_F(ConnectForm, ADisabledButtonShowsItsReasonAndNothingSubmits) {
    online();
    app->id_text = "482 913 775";
    app->password_text = "123";
    frames(1);
    EXPECT_TRUE(shows("The password must be 6 digits."));
    press_reach_out();
    focus(password_entry());
    enter();
    frames(2);
    EXPECT_TRUE(connects().empty());
    EXPECT_FALSE(app->outgoing);

    app->net->relay.state = RelayState::Connecting;
    // With the password now complete, the relay's state is the one thing left that blocks the
    // submit.
    app->password_text = "123-456";
    frames(1);
    EXPECT_TRUE(shows("Becomes available once connected to the server."));
    press_reach_out();
    EXPECT_TRUE(connects().empty());
}

TEST_F(ConnectForm, PreviewChecksOnlyTheId) {
    // A preview has no network part, so the button is not disabled beforehand and the ID is
    // checked on the click itself.
    preview();
    app->lang = Lang::En;
    app->id_text = "1234";
    app->password_text = "123";
    frames(2);
    press_reach_out();
    EXPECT_TRUE(app->connect_error);
    EXPECT_FALSE(app->outgoing);
    EXPECT_TRUE(shows("The ID must be 9 digits"));
    EXPECT_FALSE(shows("The ID is shown in Tavro on the other side."));

    focus(id_entry());
    ui().tap_key(Key::End);  // focus from a request selects the whole text
    ui().type("56789");
    frames(2);
    EXPECT_FALSE(app->connect_error);  // an edit clears it
    EXPECT_EQ(app->id_text, "123 456 789");
    // The password is still the incomplete "123", which would block a real connection but not a
    // preview.
    press_reach_out();
    ASSERT_TRUE(app->outgoing);
    EXPECT_EQ(app->outgoing->peer_id, 123456789u);
    EXPECT_EQ(app->page, Page::Home);
    EXPECT_TRUE(shows("Reaching out…"));  // the card replaced the page
}

TEST_F(ConnectForm, PasswordFocusWaitsForTheDialogToClose) {
    online();
    app->focus_password = true;
    app->confirm =
        app::ConfirmDialog{"t", {}, app::confirm::Notice{}, false, app::MascotMood::None};
    frames(3);
    // The request is kept while the dialog is open, not dropped, so that the entry can take the
    // focus once it closes.
    EXPECT_TRUE(app->focus_password);
    EXPECT_NE(ui().tk.focus.focused(), password_entry());
    app->confirm.reset();
    frames(3);
    EXPECT_FALSE(app->focus_password);
    EXPECT_EQ(ui().tk.focus.focused(), password_entry());
}

}  // namespace
