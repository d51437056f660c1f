/*
 * Starts and drives the child processes that relay tests need, and speaks the client side of the
 * relay protocol. RelayProcess::start connects two pipes to the child's stdin and stdout and takes
 * the first output line as the relay's URL; after that, control() writes one line and reads one
 * back through the buffer in read_line. TestClient::open uses such a URL to connect, send a hello
 * and check the welcome, and its other methods then send and receive on that link. TempDir and
 * RelayProcess clean up in their destructors, so a failure halfway through setup still removes
 * files and stops the child.
 */
#include "tools/relay/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/json.h"

extern char** environ;

namespace tavro::relay {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The result points into the strings of `args`, so `args` must outlive it and stay unchanged until
// the spawn call returns. The closing null pointer is how the spawn functions find the end of the
// list.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> v;
    for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Waits for the child at most `limit`; true when it was reaped.
bool reap(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A zero from waitpid means the child is still running. An error other than EINTR, such as
        // ECHILD, means there is nothing left to wait for and so counts as reaped.
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        // The clock is checked after waitpid, so even a zero limit makes one attempt.
        if (Clock::now() >= deadline) return false;
        ::usleep(2000);
    }
}

}  // namespace

// Needs at least the program name in `argv`. Both output streams are discarded, so an error can
// only name the program and not say why it failed.
Status run_command(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // openssl is chatty on stderr; keep test output readable.
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    auto v = argv_of(argv);
    // The `p` variant searches PATH, which is why callers can pass plain "openssl".
    int rc = ::posix_spawnp(&pid, v[0], &fa, nullptr, v.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The spawn functions return the error number instead of setting errno, so strerror gets `rc`.
    if (rc != 0) return err("spawn " + argv[0] + ": " + std::strerror(rc));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal fails WIFEXITED and is reported in the same way as a non-zero exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return err(argv[0] + " failed");
    return {};
}

Result<TempDir> TempDir::make(std::string_view prefix) {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and `tmpl`
    // holds the real directory name afterwards.
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return err(std::string("mkdtemp: ") + std::strerror(errno));
    return TempDir(fs::path(tmpl));
}

TempDir::~TempDir() {
    // The move constructor empties the source's path, so only the last holder deletes the
    // directory.
    if (path_.empty()) return;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Builds two CAs and three leaf certificates by running openssl in a fresh directory. If a step
// fails, `dir` goes out of scope and takes the partial output with it.
Result<TlsMaterial> TlsMaterial::make() {
    auto dir = TempDir::make("tavro-tls-");
    if (!dir) return err(dir.error());
    // A copy, because `dir` is moved into the result before the last uses of `d`.
    const fs::path d = dir->path();
    auto p = [&](const char* name) { return (d / name).string(); };
    auto make_ca = [&](const char* name) {
        return run_command({"openssl",
                            "req",
                            "-x509",
                            "-newkey",
                            "ec",
                            "-pkeyopt",
                            "ec_paramgen_curve:prime256v1",
                            "-nodes",
                            "-keyout",
                            p(name) + ".key",
                            "-out",
                            p(name) + ".pem",
                            "-days",
                            "2",
                            "-subj",
                            std::string("/CN=") + name,
                            "-addext",
                            "basicConstraints=critical,CA:TRUE",
                            "-addext",
                            "keyUsage=critical,keyCertSign,cRLSign"});
    };
    // Takes three steps: write the extension file, create a key and signing request, then sign the
    // request with the named CA. Each leaf has the subject CN=localhost, so "wrong-name" differs
    // from "localhost" only in its subjectAltName.
    auto make_leaf = [&](const char* name, const char* ca, const char* san) -> Status {
        {
            // The inner block closes the stream, which flushes the file before openssl reads it.
            std::ofstream ext(p(name) + ".ext");
            ext << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n"
                << "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
        }
        if (auto s =
                run_command({"openssl", "req", "-newkey", "ec", "-pkeyopt",
                             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p(name) + ".key",
                             "-out", p(name) + ".csr", "-subj", "/CN=localhost"});
            !s)
            return s;
        return run_command({"openssl", "x509", "-req", "-in", p(name) + ".csr", "-CA",
                            p(ca) + ".pem", "-CAkey", p(ca) + ".key", "-CAcreateserial", "-days",
                            "2", "-out", p(name) + ".pem", "-extfile", p(name) + ".ext"});
    };
    // A braced list is evaluated left to right, so both CAs exist before a leaf is signed. All
    // five calls run before the loop looks at the first status, and the earliest failure is the
    // one reported.
    for (auto s : {make_ca("ca"), make_ca("other-ca"),
                   make_leaf("localhost", "ca", "DNS:localhost,IP:127.0.0.1"),
                   make_leaf("wrong-name", "ca", "DNS:wrong.example"),
                   make_leaf("unknown-ca", "other-ca", "DNS:localhost,IP:127.0.0.1")})
        if (!s) return err("making test certificates: " + s.error());
    TlsMaterial m{std::move(*dir), {}, {}, {}, {}, {}, {}, {}};
    m.ca = d / "ca.pem";
    m.cert = d / "localhost.pem";
    m.key = d / "localhost.key";
    m.wrong_name_cert = d / "wrong-name.pem";
    m.wrong_name_key = d / "wrong-name.key";
    m.unknown_ca_cert = d / "unknown-ca.pem";
    m.unknown_ca_key = d / "unknown-ca.key";
    return m;
}

Result<std::unique_ptr<RelayProcess>> RelayProcess::start(const std::string& binary,
                                                          const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
    // write end of its own stdin, it could not see end of file there.
    if (::pipe2(in, O_CLOEXEC) != 0) return err("pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return err("pipe");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The duplicated descriptors do not carry the close-on-exec flag, so these two survive into
    // the new program.
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    std::vector<std::string> all{binary, "--control"};
    all.insert(all.end(), args.begin(), args.end());
    auto v = argv_of(all);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, binary.c_str(), &fa, nullptr, v.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // The object takes over the parent's pipe ends before `rc` is checked, so an early return
    // closes them. On a failed spawn pid_ stays -1 and the destructor sends no signal.
    std::unique_ptr<RelayProcess> p(new RelayProcess());
    p->in_ = in[1];
    p->out_ = out[0];
    if (rc != 0) return err("spawn " + binary + ": " + std::strerror(rc));
    p->pid_ = pid;
    // The relay's first output line is its URL, so once it arrives the relay counts as started.
    auto line = p->read_line(10000ms);
    if (!line) return err("relay did not start: " + line.error());
    p->url_ = *line;
    return p;
}

RelayProcess::~RelayProcess() {
    // The guard matters because kill() with a pid of -1 would signal every process this user may
    // signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // The child gets three seconds to end on SIGTERM before SIGKILL follows.
        if (!reap(pid_, 3000ms)) {
            ::kill(pid_, SIGKILL);
            reap(pid_, 3000ms);
        }
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
}

// Leaves the pipes for the destructor to close. Resetting pid_ makes a second call do nothing,
// makes control() fail at once, and avoids signalling a pid the system may have reused.
void RelayProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap(pid_, 3000ms);
    pid_ = -1;
}

unsigned RelayProcess::port() const {
    auto colon = url_.rfind(':');
    return static_cast<unsigned>(std::stoul(url_.substr(colon + 1)));
}

Result<std::string> RelayProcess::read_line(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // One read may bring several lines or part of one, so the buffer is searched before
        // waiting. With "ok\nerr" pending, "ok" is returned and "err" stays for the next call.
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        // The cast rounds down, so less than a millisecond left counts as a timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return err("timeout");
        pollfd pfd{out_, POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // A poll that ran out of time goes back to the top, where the deadline check ends the
        // loop.
        if (r <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the child closed its stdout; an unfinished last line is not returned.
        if (n <= 0) return err("relay ended");
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

Result<std::string> RelayProcess::control(std::string_view line,
                                          std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return err("relay not running");
    std::string l(line);
    l += '\n';
    std::string_view rest = l;
    // A pipe may accept only part of the line, so the rest is written in further rounds.
    while (!rest.empty()) {
        ssize_t n = ::write(in_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return err("control write failed");
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return read_line(timeout);
}

std::string hello_json(const std::optional<std::string>& token) {
    std::string s = "{\"t\":\"hello\",\"v\":1,\"token\":";
    if (token)
        json::append_string(s, *token);
    else
        s += "null";
    s += '}';
    return s;
}

Result<TestClient> TestClient::open(const std::string& url, std::optional<std::string> token,
                                    std::chrono::milliseconds reply_wait) {
    auto link = net::WsLink::connect(url);
    if (!link) return err(link.error());
    TestClient c;
    c.link_ = std::move(*link);
    if (auto s = c.send_text(hello_json(token)); !s) return err(s.error());
    // next() looks at the clock only between recv calls, so how promptly it notices its deadline
    // depends on the link's read timeout.
    c.link_->set_read_timeout(net::kWsOnlineReadWait);
    auto reply = c.next_text(reply_wait);
    if (!reply) return err(reply.error());
    auto v = json::parse(*reply);
    // The order here fixes the indices used below: 0 is the type, 1 the id, 2 the token.
    static constexpr std::string_view names[] = {"t", "id", "token"};
    if (!v) return err(*reply);
    auto f = json::record_fields(*v, names, "welcome");
    if (!f || !(*f)[0] || json::as_string(*(*f)[0]) != "welcome" || !(*f)[1]) return err(*reply);
    c.id_ = json::as_string(*(*f)[1]).value_or("");
    if ((*f)[2]) c.token_ = json::as_string(*(*f)[2]);
    // The hub sends a token only with a newly issued identity; otherwise the client keeps the one
    // it offered.
    if (!c.token_) c.token_ = std::move(token);
    return c;
}

Status TestClient::send_text(std::string text) {
    return link_->send(net::WsText{std::move(text)});
}

// Puts the session id in front of the payload, high byte first, as the hub's read_be32 expects:
// sid 0x01020304 becomes the bytes 01 02 03 04.
Status TestClient::send_frame(std::uint32_t sid, const Bytes& payload) {
    Bytes b(4 + payload.size());
    b[0] = static_cast<std::uint8_t>(sid >> 24);
    b[1] = static_cast<std::uint8_t>(sid >> 16);
    b[2] = static_cast<std::uint8_t>(sid >> 8);
    b[3] = static_cast<std::uint8_t>(sid);
    std::copy(payload.begin(), payload.end(), b.begin() + 4);
    return link_->send(net::WsBinary{std::move(b)});
}

Result<net::WsMessage> TestClient::next(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        auto r = link_->recv();
        if (auto* f = std::get_if<net::RecvFailed>(&r)) return err(f->text);
        if (auto* m = std::get_if<net::RecvMessage>(&r)) {
            if (std::holds_alternative<net::WsPing>(m->message) ||
                std::holds_alternative<net::WsPong>(m->message))
                continue;
            return std::move(m->message);
        }
    }
    return err("timeout");
}

// A message of another kind is consumed and lost when this returns its error.
Result<std::string> TestClient::next_text(std::chrono::milliseconds timeout) {
    auto m = next(timeout);
    if (!m) return err(m.error());
    if (auto* t = std::get_if<net::WsText>(&*m)) return std::move(t->text);
    return err("not a text message");
}

}  // namespace tavro::relay
