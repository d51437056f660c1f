#pragma once
// The store tests' throw-away home, plus a child process standing in for an earlier start
// of the program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <vector>

#include "store/rows.h"
#include "store/store.h"
#include "tests/store/fixture.h"

namespace tavro::test {

class HomeTest : public StoreTest {
  public:
    // Runs `body` in a child process; fails when the child reports a failure.
    static void in_child(const std::function<void()>& body) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            body();
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

inline std::vector<RecentRec> stored_recents(Store& s) {
    store_flush(s);
    std::lock_guard lk(s.db->conn_mu);
    return store_load_recents(s.db->conn, s.db->key);
}

}  // namespace tavro::test
