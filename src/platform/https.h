#pragma once
// HTTPS GET over libcurl for the self-update: https only (redirects too), peer and host
// verified, bounded connect and stall. The body streams into a sink, so a download never
// sits in memory; a failure names the stage it happened in, for the callers' texts.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tavro {

struct HttpsLimits {
    std::chrono::milliseconds connect{3000};  // name resolution, connect and TLS handshake
    std::chrono::seconds stall{3};            // below 1 byte/s for this long ends the transfer
};

// The release check's limits and the download's longer ones.
inline constexpr HttpsLimits kCheckLimits{std::chrono::milliseconds(3000), std::chrono::seconds(3)};
inline constexpr HttpsLimits kDownloadLimits{std::chrono::milliseconds(30000),
                                             std::chrono::seconds(30)};

inline constexpr std::string_view kUserAgent = "Tavro/0.5.0";

// Where a request failed, in the order a request passes through them.
enum class HttpsStage {
    Open,     // no transfer handle
    Options,  // an option (limits, protocols, verification) was refused
    Request,  // the URL was refused
    Send,     // resolve, connect, TLS or sending the request
    Receive,  // waiting for the response head, or a redirect that is not allowed
    Body,     // reading the body: cut, stalled or broken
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
