// The same session as two processes: a host and a viewer tavro-netcli through tavro-relay.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/net/peers.h"

extern char** environ;

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;

// One tavro-netcli: commands to its stdin, events read line by line from its stdout,
// stderr kept in a file. Killed and reaped when dropped.
class Cli {
  public:
    Cli(const std::vector<std::string>& args, const std::filesystem::path& err_file) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> all{TAVRO_NETCLI_BIN};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, TAVRO_NETCLI_BIN, &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Cli() {
        close_input();
        if (pid_ > 0) {
            // Give it a moment to end on its own, then make sure.
            for (int i = 0; i < 200 && !exited_; ++i) {
                if (::waitpid(pid_, &status_, WNOHANG) == pid_)
                    exited_ = true;
                else
                    std::this_thread::sleep_for(10ms);
            }
            if (!exited_) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
            }
        }
        if (out_ >= 0) ::close(out_);
    }
    bool ok() const { return pid_ > 0; }
    void send(const std::string& line) {
        std::string l = line + "\n";
        (void)!::write(in_, l.data(), l.size());
    }
    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    // The next line that contains `needle`; empty on timeout or end of output.
    std::string wait_for(const std::string& needle, std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto nl = buf_.find('\n');
            while (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                lines_.push_back(line);
                if (line.find(needle) != std::string::npos) return line;
                nl = buf_.find('\n');
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Waits for the process to end; its exit code, or -1.
    int wait_exit(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited_ && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_)
                exited_ = true;
            else
                std::this_thread::sleep_for(10ms);
        }
        return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, status_ = 0;
    bool exited_ = false;
    std::string buf_;
    std::vector<std::string> lines_;
};

// The value of "key":"..." or "key":123 in a line.
std::string value_of(const std::string& line, const std::string& key) {
    auto at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return {};
    at += key.size() + 3;
    if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    auto end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(NetCli, TwoProcessesHoldASessionThroughTheRelay) {
    auto relay = make_test_relay();
    ASSERT_TRUE(relay);
    TempHome host_home, viewer_home, out;
    const auto png = out.path() / "remote.png";
    Cli host({"--home", host_home.path(), "--relay", relay->url(), "--ping-ms", "500"},
             out.path() / "host.err");
    Cli viewer({"--home", viewer_home.path(), "--relay", relay->url(), "--dump-frame", png},
               out.path() / "viewer.err");
    ASSERT_TRUE(host.ok() && viewer.ok());
    const std::string online = host.wait_for(R"("state":"Online")");
    ASSERT_FALSE(online.empty());
    const std::string host_id = value_of(online, "text");
    ASSERT_TRUE(proto::is_valid_id(host_id)) << online;
    ASSERT_FALSE(viewer.wait_for(R"("state":"Online")").empty());

    host.send(R"({"SetPassword":{"text":"314-159"}})");
    host.send(R"({"Presence":{"ids":[]}})");  // answered only after the password is taken
    ASSERT_FALSE(host.wait_for("Presence").empty());
    viewer.send(R"({"Connect":{"id":")" + host_id +
                R"(","password":"314159","name":"Viewer","want_control":true}})");
    const std::string started = viewer.wait_for("SessionStarted");
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(value_of(started, "width"), "640");
    const std::string sid = value_of(started, "sid");
    ASSERT_FALSE(host.wait_for("SessionStarted").empty());
    ASSERT_FALSE(viewer.wait_for("FrameReady").empty());

    viewer.send(R"({"Chat":{"sid":)" + sid + R"(,"text":"hello host"}})");
    EXPECT_EQ(value_of(host.wait_for("ChatReceived"), "text"), "hello host");
    host.send(R"({"Chat":{"sid":)" + sid + R"(,"text":"hello viewer"}})");
    EXPECT_EQ(value_of(viewer.wait_for("ChatReceived"), "text"), "hello viewer");
    viewer.send(R"({"RemoteInput":{"sid":)" + sid +
                R"(,"item":{"Key":{"extended":0,"pressed":1,"scan":30}}}})");
    viewer.send(R"({"Bad":{}})");
    viewer.send(R"({"Disconnect":{"sid":)" + sid + "}}");
    EXPECT_EQ(value_of(viewer.wait_for("SessionEnded"), "code"), "EndedHere");
    EXPECT_EQ(value_of(host.wait_for("SessionEnded"), "code"), "PeerEnded");

    viewer.close_input();
    host.close_input();
    EXPECT_EQ(viewer.wait_exit(), 0);
    EXPECT_EQ(host.wait_exit(), 0);
    const std::string herr = slurp(out.path() / "host.err");
    EXPECT_NE(herr.find(R"(injected {"Key":{"extended":0,"pressed":1,"scan":30}})"),
              std::string::npos)
        << herr;
    EXPECT_NE(herr.find(R"(released {"Key":{"extended":0,"pressed":0,"scan":30}})"),
              std::string::npos);
    const std::string verr = slurp(out.path() / "viewer.err");
    EXPECT_NE(verr.find(R"(bad command: unknown command "Bad")"), std::string::npos) << verr;
    EXPECT_NE(verr.find("stats {\"frames\":"), std::string::npos);
    // A 640 x 360 PNG.
    const std::string data = slurp(png);
    ASSERT_GT(data.size(), 24u);
    EXPECT_EQ(data.substr(1, 3), "PNG");
    auto be32 = [&](std::size_t at) {
        return (unsigned(std::uint8_t(data[at])) << 24) |
               (unsigned(std::uint8_t(data[at + 1])) << 16) |
               (unsigned(std::uint8_t(data[at + 2])) << 8) | unsigned(std::uint8_t(data[at + 3]));
    };
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 360u);
}

}  // namespace
}  // namespace tavro::testing
