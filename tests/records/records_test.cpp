/*
 * Checks how settings, window placement and GUI layout records become one line of text and come
 * back equal. The settings tests pin the exact default line, then cover what the reader tolerates
 * (unknown fields, comments, a leading type name) and what it refuses (repeated fields, wrong
 * types, bad UTF-8). Writing and reading are deliberately unequal: some older forms are read but
 * not written again. Each test builds its own records, except that the last one turns on a flag
 * that stays set for the process.
 */
#include "store/records.h"

#include <gtest/gtest.h>

#include <cmath>

#include "store/window_tracking.h"

using namespace tavro;

namespace {

// Field order, number style and the absence of spaces are part of the expected text, so adding,
// renaming or moving a field means changing this line and the size checked below.
const std::string kDefaultLine =
    "(dark:true,scale:1.0,reduce:false,nav_open:false,show_fps:false,lang:Tr,permanent_access:"
    "false,ask_every_time:true,only_known:false,two_factor:false,direct_first:true,autostart:"
    "false,tray_min:true,show_tips:true,relay_host:\"\",quality:0,log_level:2,update_skip_"
    "version:\"\",update_remind_after:0,msg_notify:true,msg_sound:true,sound_choice:0,sound_"
    "file:\"\",bar_pin:false,chat_history:true,allow_open:true,want_control:true)";

}  // namespace

TEST(Saved, DefaultLineIsExact) {
    // Guards the literal itself: it is split in the middle of words, where a lost character would
    // be hard to spot.
    ASSERT_EQ(kDefaultLine.size(), 419u);
    Saved s;
    EXPECT_EQ(s.relay_host, kDefaultRelayHost);
    // Cleared so that the text holds an empty relay_host, as the expected line does, whatever the
    // default constant is.
    s.relay_host.clear();
    auto t = saved_to_text(s);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, kDefaultLine);
    auto back = saved_from_text(*t);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
}

TEST(Saved, FullRoundTrip) {
    Saved s;
    s.dark = false;
    s.scale = 1.15f;
    s.lang = Lang::En;
    // Holds a quote, a backslash and a tab. The expected text below shows the three as
    // two-character escapes, so the line stays unbroken.
    s.relay_host = "r\"e\\l\tay";
    s.quality = 3;
    s.update_skip_version = "1.2.3";
    s.update_remind_after = 1798761600;
    s.sound_choice = 4;
    // Mixes a Turkish letter with U+200E, an invisible direction mark, so the comparison after
    // reading covers multi-byte text as well as a character nobody would see go missing.
    s.sound_file = "/home/ayşe/ses \xE2\x80\x8E.wav";
    s.want_control = false;
    auto t = saved_to_text(s);
    ASSERT_TRUE(t);
    EXPECT_NE(t->find(R"(relay_host:"r\"e\\l\tay")"), std::string::npos);
    EXPECT_NE(t->find("scale:1.15,"), std::string::npos);
    EXPECT_NE(t->find("lang:En,"), std::string::npos);
    auto back = saved_from_text(*t);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);

    s.relay_host = "\xC3";  // not UTF-8: no text at all
    EXPECT_FALSE(saved_to_text(s));
}

TEST(Saved, ScaleSteps) {
    const char* want[] = {"0.9", "0.95", "1.0", "1.05", "1.1", "1.15", "1.2", "1.25", "1.3"};
    for (int i = 0; i < 9; ++i) {
        Saved s;
        s.scale = 0.9f + 0.05f * static_cast<float>(i);
        // The sum alone may land on a neighbouring float and print a long tail of digits. For i =
        // 5 it is about 1.15; scaled and rounded it is 115, and 115 / 100 gives the float nearest
        // 1.15, which prints as 1.15.
        s.scale = std::round(s.scale * 100.0f) / 100.0f;
        auto t = saved_to_text(s);
        EXPECT_NE(t->find(std::string("scale:") + want[i] + ","), std::string::npos) << want[i];
    }
    Saved two;
    two.scale = 2.0f;
    EXPECT_NE(saved_to_text(two)->find("scale:2.0,"), std::string::npos);
}

// Fields left out keep their defaults, which is why the empty record equals a fresh Saved. Unknown
// fields are skipped with their whole value, however it nests, and the known field after them is
// still read.
TEST(Saved, LenientReading) {
    Saved dflt;
    Saved dark_off;
    dark_off.dark = false;
    struct {
        const char* text;
        const Saved& want;
    } cases[] = {
        {"()", dflt},
        {"Saved()", dflt},
        {"(dark:false)", dark_off},
        {"(dark:false,)", dark_off},
        {"Saved (\n  dark : false , // the theme\n)", dark_off},
        {"/* lead */ Saved(/*in*/dark:false) // tail", dark_off},
        {"(colour:[1,2,3],dark:false)", dark_off},
        {"(extra:Some((a:\"x\",b:{1:2})),dark:false,more:None)", dark_off},
    };
    for (const auto& c : cases) {
        auto s = saved_from_text(c.text);
        ASSERT_TRUE(s) << c.text << ": " << s.error();
        EXPECT_EQ(*s, c.want) << c.text;
    }
    // Reading checks the type of a value, not whether it makes sense: quality 7 and sound choice 9
    // come back as written. An empty relay host that is present in the text also stays empty and
    // is not replaced by the default.
    auto raw = saved_from_text("(scale:0.5,quality:7,sound_choice:9,relay_host:\"\")");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->scale, 0.5f);
    EXPECT_EQ(raw->quality, 7u);
    EXPECT_EQ(raw->sound_choice, 9u);
    EXPECT_EQ(raw->relay_host, "");
}

TEST(Saved, RefusedTexts) {
    // 200 nested lists under an unknown field: skipping a value is still bound by the reader's
    // depth limit of 128, so being unknown does not excuse it.
    std::string deep = "(colour:" + std::string(200, '[') + std::string(200, ']') + ")";
    // Names are case-sensitive, so in the entry starting with Dark the first field is merely
    // unknown and the refusal comes from dark appearing twice. 18446744073709551616 is 2^64 and
    // 4294967296 is 2^32, each one past what its field can hold. A recents entry must have its
    // seen field, and a repeated id inside an entry is refused like a repeated field outside.
    for (const std::string& t :
         std::vector<std::string>{"Settings(dark:false)",
                                  "(dark:false scale:1.0)",
                                  "(dark:false,dark:true)",
                                  "(recents:[],recents:[])",
                                  "(lang:De)",
                                  "(lang:tr)",
                                  "(dark:1)",
                                  "(quality:-1)",
                                  "(quality:1.5)",
                                  "(quality:18446744073709551616)",
                                  "(scale:true)",
                                  "(relay_host:5)",
                                  "(dark:false)x",
                                  "dark:false",
                                  "",
                                  "(dark:false",
                                  "(dark:\"true\")",
                                  "(sound_file:\"\\q\")",
                                  "(sound_file:\"open)",
                                  "(dark:false) /*",
                                  "(dark false)",
                                  "(Dark:false,dark:true,dark:false)",
                                  deep,
                                  "(relay_host:\"\xFF\")",
                                  "(recents:[(name:\"a\",id:100000000)])",
                                  "(recents:[(name:\"a\",id:4294967296,seen:1)])",
                                  "(recents:[(name:\"a\",id:1,seen:1,id:2)])",
                                  "(recents:[Other(name:\"a\",id:1,seen:1)])",
                                  "(recents:5)"}) {
        EXPECT_FALSE(saved_from_text(t)) << t;
    }
}

// Entries may carry either type name or none, list their fields in another order and hold unknown
// ones such as note. The list is read so that older text can still supply it.
TEST(Saved, LegacyRecentsRead) {
    auto s = saved_from_text(
        "(recents:[SavedRecent(name:\"Ali\",id:123456789,seen:1700000000),"
        "(seen:5,note:\"x\",id:987654321,name:\"B\"),RecentRec(name:\"C\",id:1,seen:2)],"
        "dark:false)");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->recents.size(), 3u);
    EXPECT_EQ(s->recents[0], (SavedRecent{"Ali", 123456789, 1700000000}));
    EXPECT_EQ(s->recents[1], (SavedRecent{"B", 987654321, 5}));
    EXPECT_EQ(saved_to_text(*s)->find("recents"), std::string::npos);  // never written
}

// The index is the field's place in the written line, so dark is 0 and want_control, the 27th, is
// 26. The readable but unwritten recents follows at 27, and 28 means no such field. For a recents
// entry the same answer is 3, one past its last field.
TEST(Saved, FieldIndex) {
    EXPECT_EQ(saved_field_index("dark"), 0u);
    EXPECT_EQ(saved_field_index("lang"), 5u);
    EXPECT_EQ(saved_field_index("relay_host"), 14u);
    EXPECT_EQ(saved_field_index("want_control"), 26u);
    EXPECT_EQ(saved_field_index("recents"), 27u);
    EXPECT_EQ(saved_field_index("Dark"), 28u);
    EXPECT_EQ(saved_field_index(""), 28u);
    EXPECT_EQ(recent_field_index("name"), 0u);
    EXPECT_EQ(recent_field_index("id"), 1u);
    EXPECT_EQ(recent_field_index("seen"), 2u);
    EXPECT_EQ(recent_field_index("Name"), 3u);
}

TEST(WinRecord, TextShapeAndRoundTrip) {
    WinSaved w;
    w.normal_geometry = WinGeo{Point2{-1920.0f, 37.5f}, 1.25f, Point2{1280.0f, 800.0f}};
    w.maximized = true;
    auto t = win_saved_to_text(w);
    ASSERT_TRUE(t);
    // The optional geometry is written bare, without Some, while the optional position inside it
    // is wrapped. The two must stay different for this text to match.
    EXPECT_EQ(*t,
              "(normal_geometry:(outer_position_pixels:Some((x:-1920.0,y:37.5)),scale_factor:1.25,"
              "inner_size_points:(x:1280.0,y:800.0)),fullscreen:false,maximized:true)");
    EXPECT_EQ(*win_saved_from_text(*t), w);

    // An absent position is still written, as None, so the field keeps its place in the text.
    w.normal_geometry->outer_position_pixels.reset();
    t = win_saved_to_text(w);
    EXPECT_EQ(*t,
              "(normal_geometry:(outer_position_pixels:None,scale_factor:1.25,"
              "inner_size_points:(x:1280.0,y:800.0)),fullscreen:false,maximized:true)");
    EXPECT_EQ(*win_saved_from_text(*t), w);

    WinSaved none;
    none.fullscreen = true;
    EXPECT_EQ(*win_saved_from_text(*win_saved_to_text(none)), none);
}

// The reader takes the geometry bare or inside Some, with or without its type name, and in any
// field order. A position missing from the text reads as empty, the same as None.
TEST(WinRecord, GeometryForms) {
    const char* geo = "(scale_factor:2.0,inner_size_points:(x:10.0,y:20.0))";
    WinGeo want{std::nullopt, 2.0f, Point2{10.0f, 20.0f}};
    for (const std::string& t : std::vector<std::string>{
             std::string("(normal_geometry:") + geo + ",fullscreen:true,maximized:false)",
             std::string("WinSaved(normal_geometry:Some(WinGeo") + geo +
                 "),fullscreen:true,maximized:false)",
             std::string("(maximized:false,normal_geometry:Some(") + geo + "),fullscreen:true)"}) {
        auto w = win_saved_from_text(t);
        ASSERT_TRUE(w) << t << ": " << w.error();
        ASSERT_TRUE(w->normal_geometry) << t;
        EXPECT_EQ(*w->normal_geometry, want);
        EXPECT_TRUE(w->fullscreen);
    }
    // None and a missing field mean the same thing here: no geometry, with the other flags still
    // read.
    for (const char* t : {"(normal_geometry:None,fullscreen:false,maximized:true)",
                          "(fullscreen:false,maximized:true)"}) {
        auto w = win_saved_from_text(t);
        ASSERT_TRUE(w) << t;
        EXPECT_FALSE(w->normal_geometry);
        EXPECT_TRUE(w->maximized);
    }
    // An optional geometry may be absent, but one that is present must be complete: a lone scale
    // factor or a size without y fails the whole record. Some(None) is refused too, since the
    // wrapper must hold a real geometry.
    for (const char* t : {"(normal_geometry:(scale_factor:1.0),fullscreen:false)",
                          "(normal_geometry:(scale_factor:1.0,inner_size_points:(x:1.0)))",
                          "(fullscreen:false,fullscreen:true)", "(maximized:1)",
                          "(normal_geometry:Some(None))", "Saved(fullscreen:true)"}) {
        EXPECT_FALSE(win_saved_from_text(t)) << t;
    }
}

// The layout text is itself many lines long with quotes in it. Its line breaks are escaped on the
// way out and restored on the way in.
TEST(GuiMemoryText, RoundTrip) {
    GuiMemory m{
        "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n"
        "[Window][Ayarlar \"ş\"]\nPos=0,0\n"};
    auto t = gui_memory_to_text(m);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->find('\n'), std::string::npos);  // one compact line
    EXPECT_EQ(t->rfind("(ini:\"", 0), 0u);
    EXPECT_EQ(*gui_memory_from_text(*t), m);
    // An empty record gives an empty layout, but layout text that is not wrapped in a record is
    // refused.
    EXPECT_EQ(gui_memory_from_text("()")->ini, "");
    EXPECT_FALSE(gui_memory_from_text("(ini:\"a\",ini:\"b\")"));
    EXPECT_FALSE(gui_memory_from_text("[Window][x]"));
}

TEST(WindowTracking, OffUntilEnabled) {
    // Holds only while nothing earlier in this process has enabled tracking; the order of these
    // calls matters.
    EXPECT_FALSE(window_tracking());
    enable_window_tracking();
    EXPECT_TRUE(window_tracking());
}
