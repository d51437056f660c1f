#pragma once
// A loopback HTTPS file server (https_server.py under /usr/bin/python3) with a test CA made
// for the run, trusted through SSL_CERT_FILE. Tests write the files it serves, and the
// control files beside them that make it redirect, hang, stall or cut a body.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/update_check.h"
#include "common/crypto.h"
#include "tests/proto/child_process.h"
#include "tests/proto/hex.h"
#include "tools/relay/harness.h"

namespace tavro::testing {

// The SHA-256 of `bytes` as a release document writes it.
inline std::string sha256_hex(std::string_view bytes) {
    return test::hex(sha256(as_bytes(bytes)));
}

class HttpsServer {
  public:
    enum class Cert { Trusted, WrongName, UnknownCa };

    // Empty on failure, with the reason on standard error.
    static std::unique_ptr<HttpsServer> start(Cert cert = Cert::Trusted) {
        auto tls = relay::TlsMaterial::make();
        if (!tls) {
            std::fprintf(stderr, "test TLS material: %s\n", tls.error().c_str());
            return nullptr;
        }
        auto root = relay::TempDir::make("tavro-www-");
        if (!root) return nullptr;
        std::unique_ptr<HttpsServer> s(new HttpsServer(std::move(*tls), std::move(*root)));
        const auto& m = s->tls_;
        const auto& [crt, key] = cert == Cert::Trusted ? std::pair(m.cert, m.key)
                                 : cert == Cert::WrongName
                                     ? std::pair(m.wrong_name_cert, m.wrong_name_key)
                                     : std::pair(m.unknown_ca_cert, m.unknown_ca_key);
        ::setenv("SSL_CERT_FILE", m.ca.c_str(), 1);
        // A proxy from the environment would take loopback requests elsewhere.
        for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        s->proc_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", TAVRO_HTTPS_SERVER_PY,
                                     s->root_.path().string(), crt.string(), key.string()});
        auto port =
            s->proc_->started() ? s->proc_->read_line(std::chrono::seconds(10)) : std::nullopt;
        if (!port || port->empty()) {
            std::fprintf(stderr, "https_server.py did not start\n");
            return nullptr;
        }
        s->host_ = "127.0.0.1:" + port->substr(0, port->find(' '));
        return s;
    }

    ~HttpsServer() { ::unsetenv("SSL_CERT_FILE"); }

    const std::string& host() const { return host_; }
    const std::filesystem::path& root() const { return root_.path(); }

    // Writes the file served at `path` ("/a/b"), or one of its control files.
    void put(std::string_view path, std::string_view body) const {
        const auto p = root() / std::string(path.substr(1));
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(body.data(), static_cast<long>(body.size()));
    }

    std::string last_user_agent() const {
        std::ifstream in(root() / ".user-agent");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Pointed at this server with the real limits, or with phases of one second for the
    // cases that stall on purpose where the real limit is not what they show (only those:
    // a loaded machine can be slow).
    UpdateEndpoint endpoint(const std::filesystem::path& temp_root = {},
                            bool short_stall = false) const {
        UpdateEndpoint e;
        e.host = host_;
        if (short_stall) e.check.phase = e.download.phase = std::chrono::seconds(1);
        e.temp_root = temp_root;
        return e;
    }

  private:
    HttpsServer(relay::TlsMaterial tls, relay::TempDir root)
        : tls_(std::move(tls)), root_(std::move(root)) {}

    relay::TlsMaterial tls_;
    relay::TempDir root_;
    std::unique_ptr<test::ChildProcess> proc_;
    std::string host_;
};

}  // namespace tavro::testing
