// The order of the recent connections (full Unicode lower case, no Turkish rules) and the
// text form of peer IDs.
#include <gtest/gtest.h>

#include "tests/app/fixture.h"

namespace tavro::test {
namespace {

std::vector<std::string> ordered(app::App& a) {
    app::order_recents(a);
    std::vector<std::string> out;
    for (std::size_t i : a.recents_order) out.push_back(a.recents[i].name);
    return out;
}

TEST(Recents, OrderByModeAndDirection) {
    app::App a;
    EXPECT_TRUE(ordered(a).empty());
    a.recents = {{"only", 1, 1, false}};
    for (bool asc : {false, true}) {
        a.recents_ascending = asc;
        EXPECT_EQ(ordered(a), std::vector<std::string>{"only"});
    }
    a.recents = {{"İzmir", 300000000, 30, false}, {"izmir", 100000000, 10, false},
                 {"Anna", 200000000, 20, false},  {"Izmir", 400000000, 20, false},
                 {"anna", 500000000, 5, false},   {"Σοφός", 600000000, 1, false},
                 {"Ölçü", 700000000, 2, false}};
    a.recents_sort = 0;
    a.recents_ascending = true;
    // Anna and anna are equal keys (stored order kept); İ lower-cases to i + U+0307, so
    // İzmir sorts after izmir and Izmir; Ö and Σ compare by their UTF-8 bytes.
    EXPECT_EQ(ordered(a), (std::vector<std::string>{"Anna", "anna", "izmir", "Izmir", "İzmir",
                                                    "Ölçü", "Σοφός"}));
    a.recents_ascending = false;
    EXPECT_EQ(ordered(a), (std::vector<std::string>{"Σοφός", "Ölçü", "İzmir", "Izmir", "izmir",
                                                    "anna", "Anna"}));
    a.recents_sort = 1;
    a.recents_ascending = true;
    EXPECT_EQ(ordered(a).front(), "izmir");
    a.recents_sort = 2;  // last seen; equal seconds keep stored order, reversed descending
    a.recents_ascending = false;
    EXPECT_EQ(ordered(a), (std::vector<std::string>{"İzmir", "Izmir", "Anna", "izmir", "anna",
                                                    "Ölçü", "Σοφός"}));
    a.recents_sort = 9;  // any other mode is last seen
    EXPECT_EQ(ordered(a).front(), "İzmir");
}

TEST(Recents, UnicodeLowerCaseIsTheRootMapping) {
    EXPECT_EQ(app::unicode_lower("I"), "i");  // no dotless ı
    EXPECT_EQ(app::unicode_lower("İ"), "i\u0307");
    EXPECT_EQ(app::unicode_lower("ΟΔΟΣ"), "οδος");  // final sigma at the end of the word
    EXPECT_EQ(app::unicode_lower("ÇAĞRI"), "çağri");
    EXPECT_EQ(app::unicode_lower(""), "");
}

TEST(PeerId, ParseAndFormat) {
    struct Row {
        std::string text;
        std::optional<std::uint32_t> want;
    };
    for (const Row& r :
         {Row{"123456789", 123456789u}, Row{"123 456 789", 123456789u},
          Row{"123\u2009456\u2009789", 123456789u}, Row{" 123456789\n", 123456789u},
          Row{"000000000", 0u}, Row{"000000001", 1u}, Row{"12345678", std::nullopt},
          Row{"1234567890", std::nullopt}, Row{"123-456-789", std::nullopt},
          Row{"+123456789", std::nullopt}, Row{"١٢٣٤٥٦٧٨٩", std::nullopt}, Row{"", std::nullopt}})
        EXPECT_EQ(app::parse_peer_id(r.text), r.want) << r.text;
    EXPECT_EQ(app::format_peer_id(5), "000 000 005");
    EXPECT_EQ(app::format_peer_id(999999999), "999 999 999");
    EXPECT_EQ(app::format_peer_id(123456789), "123 456 789");
}

}  // namespace
}  // namespace tavro::test
