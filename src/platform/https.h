#pragma once
// HTTPS GET over libcurl for the self-update: https only (redirects too), peer and host
// verified, every phase, the rate and the whole request bounded. The body streams into a
// sink, so a download never sits in memory; a failure names the stage it happened in, for
// the callers' texts.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tavro {

// Three rules end a request that does not finish. `phase` bounds each phase exactly: the
// connection (name resolution, connect and TLS handshake) and, once connected, every wait
// for the next byte of the response. A transfer that keeps below `floor_bytes_per_second`
// for a whole phase ends too (a server trickling bytes never stalls), and `deadline`
// bounds the whole request, redirects included.
struct HttpsLimits {
    std::chrono::milliseconds phase{3000};
    long floor_bytes_per_second = 1024;
    std::chrono::milliseconds deadline{12000};
};

// The release check: 3 s a phase, and at most its four phases (resolution, connection,
// sending, receiving) in all.
inline constexpr HttpsLimits kCheckLimits{std::chrono::milliseconds(3000), 1024,
                                          std::chrono::milliseconds(12000)};
// The download: 30 s a phase; a release file of tens of megabytes on a slow line may take
// minutes, so the whole is bounded by half an hour.
inline constexpr HttpsLimits kDownloadLimits{std::chrono::milliseconds(30000), 1024,
                                             std::chrono::minutes(30)};

inline constexpr std::string_view kUserAgent = "Tavro/0.5.0";

// Where a request failed, in the order a request passes through them.
enum class HttpsStage {
    Open,     // no transfer handle
    Options,  // an option (limits, protocols, verification) was refused
    Request,  // the URL was refused
    Send,     // resolve, connect, TLS or sending the request
    Receive,  // waiting for the response head, or a redirect that is not allowed
    Body,     // reading the body: cut, stalled, too slow, past the deadline or broken
    Sink,     // the sink refused a piece; `detail` is its own text
};

struct HttpsError {
    HttpsStage stage;
    std::string detail;
};

// Takes each piece of the body in order; an error ends the transfer with stage Sink.
using HttpsSink = std::function<Status(std::string_view piece)>;

// libcurl's process-wide set-up. `main` calls it once, before any thread starts.
void https_global_init();

// GETs `url` (https only) and feeds the final response's body to `sink`. The status code
// is not examined. Nothing on success.
std::optional<HttpsError> https_get(const std::string& url, const HttpsLimits& limits,
                                    const HttpsSink& sink);

// The whole body in memory, refused once it holds more than `max_bytes`.
Result<std::string> https_get_body(const std::string& url, const HttpsLimits& limits,
                                   std::size_t max_bytes);

}  // namespace tavro
