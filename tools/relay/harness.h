#pragma once
// For tests and benchmarks: a tavro-relay child process driven through its control
// channel, TLS material made with the openssl command, and a small relay client.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "net/ws.h"

namespace tavro::relay {

using namespace std::chrono_literals;

// Runs a program (no shell) and waits for it; a non-zero exit is an error.
Status run_command(const std::vector<std::string>& argv);

// A fresh directory under the system temporary directory, removed with its contents.
class TempDir {
  public:
    static Result<TempDir> make(std::string_view prefix);
    TempDir(TempDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
    TempDir& operator=(TempDir&&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    explicit TempDir(std::filesystem::path p) : path_(std::move(p)) {}
    std::filesystem::path path_;
};

// A CA and, signed by it, a certificate for "localhost" and 127.0.0.1 and one for
// another name; plus a "localhost" certificate from a CA nobody trusts.
struct TlsMaterial {
    TempDir dir;
    std::filesystem::path ca, cert, key, wrong_name_cert, wrong_name_key, unknown_ca_cert,
        unknown_ca_key;
    static Result<TlsMaterial> make();
};

// tavro-relay with --control. The destructor stops it and reaps it.
class RelayProcess {
  public:
    static Result<std::unique_ptr<RelayProcess>> start(const std::string& binary,
                                                       const std::vector<std::string>& args);
    ~RelayProcess();
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    const std::string& url() const { return url_; }
    unsigned port() const;

    // One control line; the reply line, "ok ..." or "error ...".
    Result<std::string> control(std::string_view line, std::chrono::milliseconds timeout = 5000ms);

    // Ends it at once, like a crash.
    void kill();

  private:
    RelayProcess() = default;
    Result<std::string> read_line(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string pending_, url_;
};

// A relay client for tests: one link that has said hello.
class TestClient {
  public:
    // Connects and says hello (null token when none); anything but a welcome is an error
    // carrying the reply text. The welcome's id is taken as it is.
    static Result<TestClient> open(const std::string& url,
                                   std::optional<std::string> token = std::nullopt,
                                   std::chrono::milliseconds reply_wait = 10000ms);

    const std::string& id() const { return id_; }
    const std::optional<std::string>& token() const { return token_; }
    net::WsLink& link() { return *link_; }

    Status send_text(std::string text);
    Status send_frame(std::uint32_t sid, const Bytes& payload);

    // The next text, binary or close message, pings and pongs skipped. "timeout" when
    // none comes in time.
    Result<net::WsMessage> next(std::chrono::milliseconds timeout = 5000ms);
    Result<std::string> next_text(std::chrono::milliseconds timeout = 5000ms);

  private:
    std::unique_ptr<net::WsLink> link_;
    std::string id_;
    std::optional<std::string> token_;
};

// The JSON hello a client sends.
std::string hello_json(const std::optional<std::string>& token);

}  // namespace tavro::relay
