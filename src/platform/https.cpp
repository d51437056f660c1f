// libcurl easy transfers, one per call. The stage of a failure is worked out from what
// the callbacks saw: a connection made, a response head read, body bytes delivered.
// libcurl's own low-speed rule averages over several seconds, so after a burst a stall
// would run seconds past its phase; the phase is kept here instead, by the progress
// callback, from the moment of the last byte.
#include "platform/https.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tavro {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    const HttpsSink* sink = nullptr;
    Clock::duration phase{};
    Clock::time_point last_byte{};  // or the moment the connection was made
    bool stalled = false;
    bool connected = false;     // a request went out on a connection
    bool head_started = false;  // some response head began
    bool final_head = false;    // the head of the response whose body we get has ended
    bool body_seen = false;     // at least one body byte reached the sink
    long status = 0;            // of the head being read
    bool has_location = false;  // the head being read redirects
    std::optional<std::string> sink_error;
};

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_byte = Clock::now();
    const std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        t->head_started = true;
        t->final_head = false;
        t->has_location = false;
        t->status = 0;
        if (auto sp = line.find(' '); sp != std::string_view::npos)
            t->status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    } else if (starts_with_nocase(line, "location:")) {
        t->has_location = true;
    } else if (line == "\r\n" || line == "\n") {
        const bool interim = t->status >= 100 && t->status < 200;
        const bool followed = t->status >= 300 && t->status < 400 && t->has_location;
        t->final_head = !interim && !followed;
    }
    return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_byte = Clock::now();
    t->body_seen = true;
    if (auto s = (*t->sink)(std::string_view(data, size * n)); !s) {
        t->sink_error = s.error();
        return 0;  // any other count than given aborts the transfer
    }
    return size * n;
}

int on_connected(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->last_byte = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Called often while bytes come and about once a second while none do. Before the first
// connection the connect time-out rules.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->connected || Clock::now() - t->last_byte < t->phase) return 0;
    t->stalled = true;
    return 1;  // aborts the transfer
}

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

HttpsStage failed_stage(CURLcode rc, const Transfer& t) {
    if (t.sink_error) return HttpsStage::Sink;
    if (rc == CURLE_URL_MALFORMAT) return HttpsStage::Request;
    if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_TOO_MANY_REDIRECTS)
        return t.head_started ? HttpsStage::Receive : HttpsStage::Request;
    if (t.body_seen || t.final_head) return HttpsStage::Body;
    if (t.connected || t.head_started) return HttpsStage::Receive;
    return HttpsStage::Send;
}

}  // namespace

void https_global_init() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

std::optional<HttpsError> https_get(const std::string& url, const HttpsLimits& limits,
                                    const HttpsSink& sink) {
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) return HttpsError{HttpsStage::Open, "curl_easy_init failed"};
    CURL* c = easy.get();
    Transfer t;
    t.sink = &sink;
    t.phase = limits.phase;
    char errbuf[CURL_ERROR_SIZE] = {};

    auto fail = [](HttpsStage stage, CURLcode rc) {
        return HttpsError{stage, curl_easy_strerror(rc)};
    };
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(c, opt, value);
    };

    const long phase_ms = static_cast<long>(limits.phase.count());
    set(CURLOPT_CONNECTTIMEOUT_MS, phase_ms);
    set(CURLOPT_LOW_SPEED_LIMIT, limits.floor_bytes_per_second);
    set(CURLOPT_LOW_SPEED_TIME, std::max(1L, (phase_ms + 999) / 1000));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, on_progress);
    set(CURLOPT_XFERINFODATA, &t);
    if (rc != CURLE_OK) return fail(HttpsStage::Options, rc);

    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Debian's libcurl has a fixed CA bundle and ignores SSL_CERT_FILE by itself; the rest
    // of the program's TLS honours it, so this does too.
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) set(CURLOPT_CAINFO, ca);
    set(CURLOPT_USERAGENT, kUserAgent.data());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &t);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &t);
    set(CURLOPT_PREREQFUNCTION, on_connected);
    set(CURLOPT_PREREQDATA, &t);
    if (rc != CURLE_OK) return fail(HttpsStage::Options, rc);

    set(CURLOPT_URL, url.c_str());
    if (rc != CURLE_OK) return fail(HttpsStage::Request, rc);

    rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return std::nullopt;
    const HttpsStage stage = failed_stage(rc, t);
    if (stage == HttpsStage::Sink) return HttpsError{stage, *t.sink_error};
    if (t.stalled) return HttpsError{stage, "no data for " + std::to_string(phase_ms) + " ms"};
    return HttpsError{stage, errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc)};
}

Result<std::string> https_get_body(const std::string& url, const HttpsLimits& limits,
                                   std::size_t max_bytes) {
    std::string body;
    auto e = https_get(url, limits, [&](std::string_view piece) -> Status {
        if (piece.size() > max_bytes - body.size())
            return err("body larger than " + std::to_string(max_bytes) + " bytes");
        body.append(piece);
        return {};
    });
    if (e) return err(e->detail);
    return body;
}

}  // namespace tavro
