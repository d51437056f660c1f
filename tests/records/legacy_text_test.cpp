/*
 * Feeds two parsers of older saved text, one for a flat map of strings and one for the recents
 * list inside a state record, with forms they must read and forms they must refuse. A refusal is a
 * false result, and a readable one gives the entries in the order of the text.
 */
#include "store/legacy_text.h"

#include <gtest/gtest.h>

using namespace tavro;

TEST(LegacyMap, Forms) {
    auto m = parse_legacy_map(
        "{\"state\":\"(dark:false)\", \"window\" : \"(x:1)\",\n \"other\":\"\\\"q\\\"\",}\n");
    ASSERT_TRUE(m) << m.error();
    ASSERT_EQ(m->size(), 3u);
    EXPECT_EQ((*m)[0], (std::pair<std::string, std::string>{"state", "(dark:false)"}));
    EXPECT_EQ((*m)[2].second, "\"q\"");
    EXPECT_TRUE(parse_legacy_map("{}"));
    // A repeated key is refused instead of letting one value win, and a complete map followed by
    // more text fails too.
    for (const char* t : {"", "[]", "{\"a\":1}", "{1:\"a\"}", "{\"a\":\"b\",\"a\":\"c\"}",
                          "{\"a\":\"b\"} x", "{\"a\" \"b\"}", "{\"a\":\"b\"", "(a:\"b\")"}) {
        EXPECT_FALSE(parse_legacy_map(t)) << t;
    }
}

TEST(LegacyState, Recents) {
    auto r = parse_legacy_state_recents(
        "LegacyState(dark:false,recents:[RecentRec(name:\"A\",id:123456789,seen:1),"
        "SavedRecent(name:\"B\",id:2,seen:3,online:true),(name:\"C\",id:4,seen:5)],lang:Xx)");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0], (SavedRecent{"A", 123456789, 1}));
    EXPECT_EQ((*r)[1], (SavedRecent{"B", 2, 3}));
    // A missing list is a success with no entries, while an explicit None is refused below.
    auto none = parse_legacy_state_recents("(dark:true)");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    for (const char* t :
         {"Saved(recents:[])", "(recents:[],recents:[])", "(recents:None)",
          "(recents:[(name:\"A\",id:1)])", "(recents:[Other(name:\"A\",id:1,seen:1)])",
          "(recents:[(name:\"A\",id:-1,seen:1)])", "(recents:[]) trailing"}) {
        EXPECT_FALSE(parse_legacy_state_recents(t)) << t;
    }
}
