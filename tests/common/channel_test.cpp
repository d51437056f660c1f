#include "common/channel.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tavro;
using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderFromManyProducers) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([tx = tx, t] {
            for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(t * 1000 + i));
        });
    tx.reset();
    for (auto& t : ts) t.join();
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = rx.recv()) {
        int t = *v / 1000, i = *v % 1000;
        EXPECT_GT(i, last[t]);  // per-producer order is kept
        last[t] = i;
        ++count;
    }
    EXPECT_EQ(count, 4000);
    EXPECT_TRUE(rx.is_disconnected());
}

TEST(Channel, TryRecvAndDeadlineReportWhyNothingCame) {
    auto [tx, rx] = make_channel<std::string>();
    RecvStatus st;
    EXPECT_FALSE(rx.try_recv(&st));
    EXPECT_EQ(st, RecvStatus::Empty);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(rx.recv_timeout(20ms, &st));
    EXPECT_EQ(st, RecvStatus::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 20ms);

    tx.send("a");
    auto v = rx.try_recv(&st);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, "a");
    EXPECT_EQ(st, RecvStatus::Ok);

    tx.send("b");
    tx.reset();
    EXPECT_FALSE(rx.is_disconnected());  // a queued value is still to be taken
    EXPECT_EQ(*rx.recv_timeout(1s), "b");
    EXPECT_FALSE(rx.recv_timeout(1s, &st));
    EXPECT_EQ(st, RecvStatus::Disconnected);
}

TEST(Channel, SendReportsClosedReceiver) {
    auto [tx, rx] = make_channel<int>();
    auto tx2 = tx;
    EXPECT_TRUE(tx2.is_connected());
    rx.close();
    EXPECT_FALSE(tx.send(1));
    EXPECT_FALSE(tx2.is_connected());
}

TEST(Channel, ReceiverWakesWhenLastSenderDrops) {
    auto [tx, rx] = make_channel<int>();
    std::thread t([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        tx.reset();
    });
    RecvStatus st;
    EXPECT_FALSE(rx.recv_timeout(5s, &st));
    EXPECT_EQ(st, RecvStatus::Disconnected);
    t.join();
}

// A producer holds back on what its consumer has not taken yet: the values and their
// weight, as both ends see it, and whether a value starts a backlog (the one to wake for).
TEST(Channel, BacklogCountsValuesAndTheirWeight) {
    auto [tx, rx] = make_channel<std::string>([](const std::string& s) { return s.size(); });
    EXPECT_EQ(tx.push("abc"), std::optional<std::size_t>(0));
    EXPECT_EQ(tx.push("de"), std::optional<std::size_t>(1));
    EXPECT_TRUE(tx.send(""));
    EXPECT_EQ(tx.backlog().count, 3u);
    EXPECT_EQ(tx.backlog().weight, 5u);
    EXPECT_EQ(rx.backlog().weight, 5u);

    EXPECT_EQ(*rx.try_recv(), "abc");
    EXPECT_EQ(tx.backlog().count, 2u);
    EXPECT_EQ(tx.backlog().weight, 2u);
    EXPECT_EQ(*rx.try_recv(), "de");
    EXPECT_EQ(*rx.try_recv(), "");
    EXPECT_EQ(tx.backlog().count, 0u);
    EXPECT_EQ(tx.backlog().weight, 0u);
    EXPECT_EQ(tx.push("f"), std::optional<std::size_t>(0));  // a new backlog begins

    // A closed receiver drops what was queued, weight and all; sends then fail.
    EXPECT_TRUE(tx.send("ghij"));
    rx.close();
    EXPECT_EQ(tx.backlog().count, 0u);
    EXPECT_EQ(tx.backlog().weight, 0u);
    EXPECT_EQ(tx.push("k"), std::nullopt);

    // Without a weighing function only values count.
    auto [tx2, rx2] = make_channel<int>();
    tx2.send(1);
    tx2.send(2);
    EXPECT_EQ(tx2.backlog().count, 2u);
    EXPECT_EQ(tx2.backlog().weight, 0u);
}
