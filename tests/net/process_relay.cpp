// The test relay is tavro-relay over TLS on 127.0.0.1, with a CA and a localhost
// certificate made for this run; the process trusts that CA through SSL_CERT_FILE.
#include <stdlib.h>

#include "tests/net/peers.h"
#include "tests/net/temp_home.h"
#include "tools/relay/harness.h"

namespace tavro::testing {

namespace {

class ProcessRelay final : public TestRelay {
  public:
    static std::unique_ptr<TestRelay> make() {
        auto tls = relay::TlsMaterial::make();
        if (!tls) {
            std::fprintf(stderr, "test TLS material: %s\n", tls.error().c_str());
            return nullptr;
        }
        std::unique_ptr<ProcessRelay> r(new ProcessRelay(std::move(tls).value()));
        ::setenv("SSL_CERT_FILE", r->tls_.ca.c_str(), 1);
        if (!r->launch("127.0.0.1:0", r->state_file())) return nullptr;
        r->url_ = r->proc_->url();
        r->listen_ = "127.0.0.1:" + std::to_string(r->proc_->port());
        return r;
    }

    std::string url() const override { return url_; }
    RelayConnector connector() override { return {}; }  // the production TLS client
    std::string control(std::string_view line) override {
        if (!proc_) return "error relay down";
        auto r = proc_->control(line);
        return r ? *r : "error " + r.error();
    }
    void kill() override {
        if (proc_) proc_->kill();
        proc_.reset();
    }
    bool restart(bool keep_identities) override {
        kill();
        if (!keep_identities) ++generation_;
        return launch(listen_, state_file());
    }

  private:
    explicit ProcessRelay(relay::TlsMaterial tls) : tls_(std::move(tls)) {}
    // A relay that forgets its identities starts on a fresh state file.
    std::filesystem::path state_file() const {
        return state_.path() / ("relay-state-" + std::to_string(generation_));
    }

    bool launch(const std::string& listen, const std::filesystem::path& state) {
        // The port of a relay that just died may still be held for a moment.
        for (int attempt = 0; attempt < 50; ++attempt) {
            auto p = relay::RelayProcess::start(
                TAVRO_RELAY_BIN, {"--listen", listen, "--cert", tls_.cert.string(), "--key",
                                  tls_.key.string(), "--state", state.string()});
            if (p) {
                proc_ = std::move(p).value();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    relay::TlsMaterial tls_;
    TempHome state_;
    std::unique_ptr<relay::RelayProcess> proc_;
    std::string url_, listen_;
    int generation_ = 0;
};

}  // namespace

std::unique_ptr<TestRelay> make_test_relay() {
    return ProcessRelay::make();
}

}  // namespace tavro::testing
