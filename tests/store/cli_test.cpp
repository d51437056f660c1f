// The command-line tool in separate processes against one data directory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

// POSIX leaves this declaration to the program. Passing environ on is what gives the child the
// TAVRO_PROTECT_KEY set by the fixture.
extern char** environ;

using namespace tavro::test;

namespace {

struct Proc {
    // Stays -1 when the program could not be started or was ended by a signal.
    int code = -1;
    std::string out;
};

// Runs a program with an argument vector (no shell) and collects its standard output.
Proc run(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // Standard error is discarded so that diagnostics cannot mix into the compared output.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // These pointers refer into args, which must stay unchanged until the spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    Proc r;
    if (rc != 0) {
        ::close(fds[0]);
        return r;
    }
    char buf[4096];
    // Reads to end of file before waiting: a child that fills the pipe would otherwise block
    // forever. The end arrives only because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string hex(const std::string& s) {
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps both indexes within 0 to 15 for bytes above 0x7F; "Az" becomes 417A.
    for (unsigned char c : s) out += {d[c >> 4], d[c & 15]};
    return out;
}

class Cli : public StoreTest {
  public:
    Proc cli(std::vector<std::string> args) {
        // Every call names the fixture's home, so separate processes meet only through the files
        // there.
        args.insert(args.begin(), {TAVRO_STORE_CLI, "--home", home().string()});
        return run(std::move(args));
    }
};

}  // namespace

TEST_F(Cli, ValuesCrossProcessesAndStaySealedOnDisk) {
    const std::string secret = "secret-value-7Hq";
    const std::string name = "PeerNameZq";
    const std::string message = "hello-plaintext-Wx";
    const std::string peer = "123456789";

    EXPECT_EQ(cli({"put", "identity", secret}).code, 0);
    EXPECT_EQ(cli({"get", "identity"}).out, secret + "\n");
    // Entries are given as triples of peer, time and name, and are listed back in the same order.
    EXPECT_EQ(cli({"recents", "set", peer, "1700000000", name, "987654321", "5", "Other"}).code, 0);
    EXPECT_EQ(cli({"recents"}).out, peer + "\t1700000000\t" + name + "\n987654321\t5\tOther\n");
    EXPECT_EQ(cli({"chat", peer, "add", "Alice", message}).code, 0);
    const Proc chat = cli({"chat", peer});
    // The text before the first tab is left unchecked.
    EXPECT_NE(chat.out.find("\t1\tAlice\t" + message + "\n"), std::string::npos) << chat.out;
    EXPECT_EQ(cli({"chat", "987654321"}).out, "");

    // Needs the sqlite3 program on the PATH; the dump is taken outside the tool, so it shows what
    // is really stored.
    const Proc dump = run({"sqlite3", db_file().string(), ".dump"});
    ASSERT_EQ(dump.code, 0);
    // Proves the dump has content; an empty one would pass every absence check below.
    EXPECT_NE(dump.out.find("CREATE TABLE kv"), std::string::npos);
    for (const std::string& plain : {secret, name, message, peer, std::string("identity"),
                                     std::string("Alice"), std::string("987654321")}) {
        // Key names and peer numbers are searched for as well as values, both as text and as hex.
        EXPECT_EQ(dump.out.find(plain), std::string::npos) << plain;
        EXPECT_EQ(dump.out.find(hex(plain)), std::string::npos) << plain;
    }

    EXPECT_EQ(cli({"del", "identity"}).code, 0);
    // Code 1 reports a missing key, while 2 below reports an unknown command or a malformed peer
    // number.
    EXPECT_EQ(cli({"get", "identity"}).code, 1);
    EXPECT_EQ(cli({"recents", "clear"}).code, 0);
    EXPECT_EQ(cli({"recents"}).out, "");
    EXPECT_EQ(cli({"chat", "clear"}).code, 0);
    EXPECT_EQ(cli({"chat", peer}).out, "");
    EXPECT_EQ(cli({"bogus"}).code, 2);
    EXPECT_EQ(cli({"chat", "12x", "add", "a", "b"}).code, 2);
}
