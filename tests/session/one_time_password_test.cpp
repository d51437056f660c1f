/*
 * Checks how one-time passwords are built from random bytes, using scripted draws for exact
 * results and the default source for the general shape.
 */
#include "net/one_time_password.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>

using namespace tavro;

namespace {

// Serves prepared 16-byte draws in order.
struct Draws {
    std::deque<std::vector<std::uint8_t>> queue;
    int calls = 0;
    RandomFill fill() {
        return [this](std::span<std::uint8_t> out) {
            ++calls;
            if (queue.empty()) return false;
            auto d = queue.front();
            queue.pop_front();
            // Padding with 255, a byte the generator rejects, means a short draw yields only the
            // digits listed in it.
            d.resize(out.size(), 255);
            std::copy(d.begin(), d.end(), out.begin());
            return true;
        };
    }
};

}  // namespace

TEST(OneTimePassword, DigitsComeFromBytesBelow250) {
    Draws d;
    // 249 gives 9; 250, 255 and 251 are skipped; 10, 123, 7, 40 and 99 give 0, 3, 7, 0, 9. The
    // sixth digit ends it, so 55 is unused.
    d.queue.push_back({249, 250, 255, 10, 123, 251, 7, 40, 99, 55});
    EXPECT_EQ(one_time_password_from(d.fill()), "903-709");
    EXPECT_EQ(d.calls, 1);
}

TEST(OneTimePassword, ShortDrawIsToppedUp) {
    Draws d;
    d.queue.push_back({1, 2, 250, 251});  // two digits, the rest unusable
    d.queue.push_back({3, 4, 5, 6, 7});
    EXPECT_EQ(one_time_password_from(d.fill()), "123-456");
    EXPECT_EQ(d.calls, 2);
}

TEST(OneTimePassword, NeverTheOpenModePassword) {
    Draws d;
    d.queue.push_back({0, 10, 20, 30, 40, 50});  // "000-000" is thrown away
    d.queue.push_back({1, 1, 1, 2, 2, 2});
    EXPECT_EQ(one_time_password_from(d.fill()), "111-222");
}

TEST(OneTimePassword, SystemSourceGivesDisplayForm) {
    std::map<char, int> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string p = new_one_time_password();
        ASSERT_EQ(p.size(), 7u);
        ASSERT_EQ(p[3], '-');
        for (int k : {0, 1, 2, 4, 5, 6}) {
            ASSERT_TRUE(p[k] >= '0' && p[k] <= '9') << p;
            seen[p[k]]++;
        }
        ASSERT_NE(p, "000-000");
    }
    // 200 passwords hold 1200 digits, so a digit missing by chance is practically impossible.
    EXPECT_EQ(seen.size(), 10u);
}

TEST(OneTimePasswordDeathTest, NoRandomSourceIsFatal) {
    ::setenv("TAVRO_NO_MSGBOX", "1", 1);
    // With nothing queued the fill returns false, which must end the process with code 1.
    Draws d;
    EXPECT_EXIT(one_time_password_from(d.fill()), ::testing::ExitedWithCode(1), "");
}
