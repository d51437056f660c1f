// The release check and the download against a loopback HTTPS server with a test CA:
// what is offered, what is refused (size, redirects, certificates, bad bodies), what the
// download keeps and what it deletes, and the threads' one message and wake.
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <fstream>
#include <future>

#include "app/update_download.h"
#include "common/crypto.h"
#include "tests/update/https_server.h"
#include "tools/relay/harness.h"

using namespace tavro;
using namespace std::chrono_literals;
using tavro::testing::HttpsServer;

namespace {

// Each test puts files under the root of a loopback server, points an endpoint at it and runs the
// release check or the download, either directly or through its thread. Companion files whose
// names add .redirect, .hang, .stall, .trickle or .cut to a path make the server misbehave there.
// A check gives a release or nothing. A download gives a path or an error text, and the temporary
// directory is then inspected for leftovers. Curl's global setup runs once, before the first test.
class CurlInit : public ::testing::Environment {
  public:
    void SetUp() override { https_global_init(); }
};
// Runs during static initialisation, so the environment is registered before main starts the
// tests. GoogleTest takes ownership of the object; the pointer exists only to give the call a
// place at namespace scope.
const auto* const kCurlInit = ::testing::AddGlobalTestEnvironment(new CurlInit);

// The raw literals join into one line of JSON. The digest is empty, which the check accepts: only
// the download compares digests.
const std::string kDoc = R"({"available":true,"version":"0.6.0","size":"1 kB","sha256":"",)"
                         R"("file":"/download/Tavro-0.6.0","released":"2024-05-01"})";

// Two lower-case digits a byte, high half first: 0xba gives digits[11] and digits[10], "ba".
std::string hex(const Key32& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_empty_dir(const std::filesystem::path& p) {
    return std::filesystem::is_empty(p);
}

// A loopback port with nobody listening.
std::string closed_port_host() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind lets the kernel pick a free one and
    // getsockname writes the choice back into the same struct.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // sin_port is in network byte order and has to be swapped before printing.
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

class UpdateExchange : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so tests use server_ and tmp_ without
    // checking them.
    void SetUp() override {
        server_ = HttpsServer::start();
        ASSERT_TRUE(server_);
        auto t = relay::TempDir::make("tavro-update-test-");
        ASSERT_TRUE(t);
        tmp_.emplace(std::move(*t));
    }
    // short_stall asks for a shorter stall limit, for cases where the server goes silent and the
    // normal wait would only slow the test. Downloads go below tmp_, so whatever they leave can be
    // seen there.
    UpdateEndpoint endpoint(bool short_stall = false) const {
        return server_->endpoint(tmp_->path(), short_stall);
    }
    UpdateMsg download(const std::string& file, std::string_view sha256, bool short_stall) const {
        return fetch_release_file("0.6.0", sha256, file, endpoint(short_stall));
    }

    std::unique_ptr<HttpsServer> server_;
    std::optional<relay::TempDir> tmp_;
};

// The placeholder for a success matches no expected error text, so comparing it fails with a
// readable message instead of dereferencing null.
std::string failure(const UpdateMsg& m) {
    auto* f = std::get_if<UpdateMsg::Failed>(&m.v);
    return f ? f->text : "(downloaded)";
}

}  // namespace

TEST_F(UpdateExchange, CheckThreadSendsTheReleaseOnceAndWakes) {
    server_->put("/download/release.json", kDoc);
    std::atomic<int> wakes{0};
    auto rx = start_update_check([&] { ++wakes; }, endpoint());
    auto msg = rx.recv_timeout(10s);
    ASSERT_TRUE(msg);
    // Two layers: the outer value says that a message arrived in time, the inner one that it
    // offers a release.
    ASSERT_TRUE(*msg);
    EXPECT_EQ((*msg)->version, "0.6.0");
    EXPECT_EQ((*msg)->file, "/download/Tavro-0.6.0");
    EXPECT_EQ(server_->last_user_agent(), "Tavro/0.5.0");
    // Exactly one message; the thread lets go of the channel after its wake.
    RecvStatus st;
    EXPECT_FALSE(rx.recv_timeout(10s, &st));
    EXPECT_EQ(st, RecvStatus::Disconnected);
    // Read only after the disconnect, when no further wake can come, so a second wake would be
    // counted too.
    EXPECT_EQ(wakes.load(), 1);
}

TEST_F(UpdateExchange, CheckResults) {
    // Blanks after the closing brace are still valid JSON, so the padded document has exactly
    // kMaxReleaseBytes bytes and parses. One more blank changes nothing but the size.
    const std::string pad_to_cap(kMaxReleaseBytes - kDoc.size(), ' ');
    struct Case {
        const char* name;
        std::string body;  // release.json; empty: none (404)
        std::vector<std::pair<std::string, std::string>> control;  // extra files
        bool present;
        // Not every refusal is logged: an oversized body, bad UTF-8 or a failed transfer gives no
        // release and no output, while a 404 page reaches the parser and is reported.
        bool parse_line;  // "update: release.json parse failed" on standard error
    } cases[] = {
        {"offered document", kDoc, {}, true, false},
        {"exactly the size cap", kDoc + pad_to_cap, {}, true, false},
        {"one byte over the cap", kDoc + pad_to_cap + " ", {}, false, false},
        {"not available", R"({"available":false,"version":"0.6.0","file":"/f"})", {}, false, false},
        {"404 page", "", {}, false, true},
        {"not UTF-8", "{\"version\":\"\xc3\x28\",\"file\":\"/f\"}", {}, false, false},
        {"size as a number",
         R"({"available":true,"version":"0.6.0","file":"/f","size":5})",
         {},
         false,
         true},
        {"redirect within https",
         "",
         {{"/download/release.json.redirect", "https://127.0.0.1:{port}/other.json"},
          {"/other.json", kDoc}},
         true,
         false},
        {"redirect to http",
         kDoc,
         {{"/download/release.json.redirect", "http://127.0.0.1:{http_port}/other.json"},
          {"/other.json", kDoc}},
         false,
         false},
        {"server that never answers", kDoc, {{"/download/release.json.hang", "60"}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one server and one path. A .redirect or .hang file left from the case
        // before would still steer this request.
        std::filesystem::remove_all(server_->root() / "download");
        std::filesystem::remove(server_->root() / "other.json");
        if (!c.body.empty()) server_->put("/download/release.json", c.body);
        for (const auto& [path, text] : c.control) server_->put(path, text);
        // Looks at the first control file only, so a .hang entry has to come first in its list.
        const bool hangs = !c.control.empty() && c.control[0].first.ends_with(".hang");
        const auto start = std::chrono::steady_clock::now();
        ::testing::internal::CaptureStderr();
        const auto result = fetch_release_info(endpoint(hangs));
        // Capture ends before the checks below, so that their own output is not swallowed or taken
        // for the program's.
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Ended by the stall limit, long before the server would give up.
        if (hangs) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        }
        EXPECT_EQ(result.has_value(), c.present);
        if (c.parse_line)
            EXPECT_TRUE(err.starts_with("update: release.json parse failed: ")) << err;
        else
            EXPECT_EQ(err, "");
    }
}

// The server keeps the connection but gives (almost) nothing. A check ends within its
// phases, whatever the server does; each bound here is a generous ceiling that the request
// stays far under, never a target.
TEST_F(UpdateExchange, ACheckThatStallsOrTricklesEnds) {
    // The whole document lies within the first 100000 bytes, before the stall. The check must
    // still return nothing: a complete prefix of an unfinished transfer is not accepted.
    const std::string padded = kDoc + std::string(200000, ' ');
    struct Case {
        const char* name;
        // control is the suffix of the companion file and text its content. For .trickle that is
        // the pause and the bytes sent each time: "0.25 1024" is 4096 bytes a second, so 12 s
        // carry about 48 KiB; without a second number it is one byte.
        std::string body, control, text;
        std::chrono::seconds within;
    } cases[] = {
        // A burst, then nothing: ends 3 s after the last byte.
        {"stalled mid-body", padded, ".stall", "100000", 7s},
        // One byte every half second never stalls; it stays below the floor.
        {"one byte every 0.5 s", kDoc, ".trickle", "0.5", 10s},
        // Above the floor but too slow for the document: the deadline of 12 s ends it.
        {"4 KiB/s", kDoc + std::string(kMaxReleaseBytes - kDoc.size(), ' '), ".trickle",
         "0.25 1024", 20s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(server_->root() / "download");
        server_->put("/download/release.json", c.body);
        server_->put("/download/release.json" + c.control, c.text);
        const auto start = std::chrono::steady_clock::now();
        // Uses the normal limits, not the short stall, because the bounds in the table are set
        // against them.
        EXPECT_EQ(fetch_release_info(endpoint()), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.within);
    }
}

// The same for the download with its own limits (30 s a phase), both at once so the test
// waits for them only once. The partial file goes with the failure.
TEST_F(UpdateExchange, ADownloadThatStallsOrTricklesEnds) {
    const std::string body(300000, 'x');
    server_->put("/stall", body);
    server_->put("/stall.stall", "200000");
    server_->put("/trickle", body.substr(0, 400));
    server_->put("/trickle.trickle", "0.5");
    // The file name is copied into the task, since the parameter is gone once timed returns. Each
    // task takes its own time, so waiting for the first result adds nothing to the second.
    auto timed = [&](std::string file) {
        return std::async(std::launch::async, [this, file] {
            const auto start = std::chrono::steady_clock::now();
            // The empty digest is never the reason for failure here: the read error comes first,
            // and the text checked below tells the two apart.
            auto m = fetch_release_file("0.6.0", "", file, endpoint());
            return std::pair(failure(m), std::chrono::steady_clock::now() - start);
        });
    };
    auto stalled = timed("/stall");
    auto trickled = timed("/trickle");
    const auto [stall_text, stall_time] = stalled.get();
    const auto [trickle_text, trickle_time] = trickled.get();
    EXPECT_EQ(stall_text, "WinHttpReadData başarısız");
    EXPECT_LT(stall_time, 34s);  // 30 s after the last byte
    EXPECT_EQ(trickle_text, "WinHttpReadData başarısız");
    EXPECT_LT(trickle_time, 45s);  // 400 bytes at this pace would take 200 s
    // Holds only if both downloads removed their own directory as well as the partial file.
    EXPECT_TRUE(is_empty_dir(tmp_->path()));
}

// Without the fixture, because each round needs a server started with a different certificate.
TEST(UpdateCertificates, CheckRefusesServersItCannotVerify) {
    for (auto cert : {HttpsServer::Cert::WrongName, HttpsServer::Cert::UnknownCa}) {
        auto server = HttpsServer::start(cert);
        ASSERT_TRUE(server);
        server->put("/download/release.json", kDoc);
        EXPECT_EQ(fetch_release_info(server->endpoint()), std::nullopt);
        EXPECT_EQ(server->last_user_agent(), "");  // no request got through
    }
}

TEST_F(UpdateExchange, DownloadVerifiesTheBytesWritten) {
    struct Case {
        std::string body;
        // The two literal digests are the well-known SHA-256 values of the empty input and of
        // "abc", so they check the result independently of the sha256() call that fills in the
        // others.
        std::string digest;  // empty: computed
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(65535, 'a'), ""},
        {std::string(65536, 'b'), ""},
        {std::string(65537, 'c'), ""},
    };
    // Not const: a missing digest is filled in here. The sizes run one below, at and one above 64
    // KiB.
    for (auto& c : cases) {
        SCOPED_TRACE(c.body.size());
        if (c.digest.empty()) c.digest = hex(sha256(as_bytes(c.body)));
        server_->put("/download/file", c.body);
        auto m = download("/download/file", c.digest, false);
        auto* d = std::get_if<UpdateMsg::Downloaded>(&m.v);
        ASSERT_TRUE(d) << failure(m);
        EXPECT_EQ(d->path.filename(), "Tavro-update-0.6.0");
        EXPECT_EQ(read_file(d->path), c.body);
        // A directory of its own, for this user only, under the temporary directory.
        const auto dir = d->path.parent_path();
        EXPECT_EQ(dir.parent_path(), tmp_->path());
        EXPECT_TRUE(dir.filename().string().starts_with("tavro-update-"));
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // After a success the directory belongs to the caller, so the test has to remove it.
        std::filesystem::remove_all(dir);
    }
}

TEST_F(UpdateExchange, DownloadFailuresLeaveNothingBehind) {
    const std::string body(100000, 'x');
    const std::string digest = hex(sha256(as_bytes(body)));
    std::string upper = digest;
    // The cast to unsigned char matters: toupper is undefined for negative values other than EOF.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    server_->put("/f", body);
    server_->put("/cut", body);
    server_->put("/cut.cut", "30000");
    server_->put("/stall", body);
    server_->put("/stall.stall", "1");  // a rate curl sees as stalled within the limit
    server_->put("/hang.hang", "60");
    server_->put("/to-http.redirect", "http://127.0.0.1:{http_port}/f");
    struct Case {
        const char* name;
        // A 404 is not an error of its own for the download: the page is saved like any body and
        // fails at the digest. An empty digest is a mismatch too, never a reason to skip the
        // comparison.
        std::string file, sha256, text;  // text empty: downloaded
    } cases[] = {
        {"upper case and a line break", "/f", upper + "\n", ""},
        {"blanks around", "/f", "  " + digest + "  ", ""},
        {"no digest in the document", "/f", "", std::string(kDigestMismatch)},
        {"another digest", "/f", hex(sha256(as_bytes("abc"))), std::string(kDigestMismatch)},
        {"404 page as the file", "/missing", digest, std::string(kDigestMismatch)},
        {"cut in the middle", "/cut", digest, "WinHttpReadData başarısız"},
        {"stalled body", "/stall", digest, "WinHttpReadData başarısız"},
        {"no response at all", "/hang", digest, "WinHttpReceiveResponse başarısız"},
        {"redirect to http", "/to-http", digest, "WinHttpReceiveResponse başarısız"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stalls = c.file == "/stall" || c.file == "/hang";
        const auto start = std::chrono::steady_clock::now();
        auto m = download(c.file, c.sha256, stalls);
        if (stalls) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        }
        if (c.text.empty()) {
            auto* d = std::get_if<UpdateMsg::Downloaded>(&m.v);
            ASSERT_TRUE(d) << failure(m);
            EXPECT_EQ(read_file(d->path), body);
            std::filesystem::remove_all(d->path.parent_path());
        } else {
            EXPECT_EQ(failure(m), c.text);
        }
        // Checked after every case, so a leftover is reported under the case that made it.
        EXPECT_TRUE(is_empty_dir(tmp_->path()));
    }

    auto e = endpoint();
    // With nobody listening the connection itself fails, which gives the send error; a server that
    // accepts and stays silent gives the receive error instead.
    e.host = closed_port_host();
    auto refused = fetch_release_file("0.6.0", digest, "/f", e);
    EXPECT_EQ(failure(refused), "WinHttpSendRequest başarısız");
    EXPECT_TRUE(is_empty_dir(tmp_->path()));
}

TEST_F(UpdateExchange, DownloadThreadSendsOneMessageAndWakes) {
    server_->put("/download/Tavro-0.6.0", "new build");
    ReleaseInfo rel{true, "0.6.0", "", hex(sha256(as_bytes("new build"))), "/download/Tavro-0.6.0",
                    ""};
    std::atomic<int> wakes{0};
    // Held in an optional because take_update_download_result gets it by reference and empties it
    // once there is an outcome. Until then it returns nothing, and the loop asks again for up to
    // 1000 times 10 ms, about 10 s.
    std::optional<Receiver<UpdateMsg>> rx = start_update_download(
        rel, [&] { ++wakes; }, endpoint());
    std::optional<DownloadOutcome> out;
    for (int i = 0; i < 1000 && !out; ++i) {
        out = take_update_download_result(rx, rel, server_->host());
        if (!out) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(out);
    EXPECT_FALSE(rx);
    auto* install = std::get_if<DownloadOutcome::Install>(&out->v);
    ASSERT_TRUE(install);
    EXPECT_EQ(read_file(install->path), "new build");
    // The result can be taken before the thread has called its wake, so the wake gets a wait of
    // its own. The callback also refers to the local counter, which must outlive that call.
    for (int i = 0; i < 1000 && wakes.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(wakes.load(), 1);
    std::filesystem::remove_all(install->path.parent_path());
}

TEST_F(UpdateExchange, UnwritableTemporaryDirectory) {
    auto e = endpoint();
    // The parent directory does not exist, so creating the download's place fails with ENOENT.
    // That error is reported, not the mismatch that the empty digest would give.
    e.temp_root = tmp_->path() / "missing";
    server_->put("/f", "x");
    auto m = fetch_release_file("0.6.0", "", "/f", e);
    EXPECT_TRUE(
        failure(m).starts_with("dosya oluşturulamadı: No such file or directory (os error 2)"))
        << failure(m);
}
