#pragma once
// One child process of a test or a scripted run: lines to its standard input, its standard
// output read line by line, standard error kept in a file, extra environment variables on
// top of the caller's own. Killed and reaped when dropped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavro {

class ChildProcess {
  public:
    using Env = std::map<std::string, std::string>;  // an empty value unsets the variable

    ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                 const std::filesystem::path& err_file, const Env& env = {}) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> all{exe};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (!env.count(kv.substr(0, kv.find('=')))) envs.push_back(kv);
        }
        for (const auto& [k, v] : env)
            if (!v.empty()) envs.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~ChildProcess() {
        close_input();
        if (pid_ > 0 && !exited_) {
            // A moment to end on its own, then for certain.
            for (int i = 0; i < 200 && !exited_; ++i) {
                if (::waitpid(pid_, &status_, WNOHANG) == pid_)
                    exited_ = true;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!exited_) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
            }
        }
        if (out_ >= 0) ::close(out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void send(const std::string& line) {
        std::string l = line + "\n";
        (void)!::write(in_, l.data(), l.size());
    }
    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    void signal(int sig) {
        if (pid_ > 0 && !exited_) ::kill(pid_, sig);
    }
    // The next line that contains `needle`; empty on timeout or end of output.
    std::string wait_for(const std::string& needle,
                         std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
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
    // Everything it writes from here until it closes its standard output (or the time is
    // up), lines already taken out by wait_for excluded.
    std::string read_all(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const std::size_t from = lines_.size();
        wait_for(std::string(1, '\0'), timeout);
        std::string out;
        for (std::size_t i = from; i < lines_.size(); ++i) out += lines_[i] + "\n";
        out += buf_;
        buf_.clear();
        return out;
    }
    // Waits for the process to end; its exit code, or -1.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited_ && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_)
                exited_ = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, status_ = 0;
    bool exited_ = false;
    std::string buf_;
    std::vector<std::string> lines_;
};

// The value of "key":"..." or "key":123 in a line of JSON.
inline std::string json_value(const std::string& line, const std::string& key) {
    auto at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return {};
    at += key.size() + 3;
    if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    auto end = line.find_first_of(",}]", at);
    return line.substr(at, end - at);
}

}  // namespace tavro
