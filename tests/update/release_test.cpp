// The pure rules of the update: the release reader, versions, paths and links, which
// result is offered with which toast, the digest comparison, the download's outcome and
// the backup name.
#include <gtest/gtest.h>

#include "app/texts.h"
#include "app/update_apply.h"
#include "app/update_download.h"
#include "app/update_release.h"

using namespace tavro;

namespace {

// Only the version varies between callers. The fixed `file` passes the path rule, so a link can be
// built from it; `size`, `sha256` and `released` keep their defaults.
ReleaseInfo release(std::string version) {
    ReleaseInfo r;
    r.available = true;
    r.version = std::move(version);
    r.file = "/download/Tavro";
    return r;
}

}  // namespace

// Leading and trailing whitespace is accepted around the object, and `notes` shows that an unknown
// key may hold nested values.
TEST(ReleaseInfo, ReadsEveryFieldAndSkipsUnknownKeys) {
    auto r = read_release_info(
        " \r\n\t{\"available\":true,\"version\":\"0.6.0\",\"size\":\"4.2 MB\",\"sha256\":\"ab\","
        "\"file\":\"/download/Tavro-0.6.0\",\"released\":\"2024-05-01\",\"notes\":[1,{\"x\":null}]}"
        "\n ");
    ASSERT_TRUE(r) << r.error();
    // Compares the whole struct by position: available, version, size, sha256, file, released.
    // Reordering the members of `ReleaseInfo` would silently change what these braces mean.
    EXPECT_EQ(*r,
              (ReleaseInfo{true, "0.6.0", "4.2 MB", "ab", "/download/Tavro-0.6.0", "2024-05-01"}));

    // Only `version` and `file` are required. A document without `available` reads as false, so it
    // is parsed but not offered.
    auto minimal = read_release_info(R"({"version":"1","file":"/f"})");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(*minimal, (ReleaseInfo{false, "1", "", "", "/f", ""}));

    // An unknown key is skipped whatever its value, numbers beyond any range included.
    for (const std::string& n : {std::string("1e400"), std::string(500000, '9'),
                                 "-" + std::string(500000, '9') + "e-99999"}) {
        // The number stands before the required fields, so the reader has to get past it to find
        // them.
        auto r = read_release_info(R"({"n":)" + n + R"(,"version":"1","file":"/f"})");
        // The message quotes just the first 20 characters, as two of the numbers run to half a
        // million digits.
        EXPECT_TRUE(r) << n.substr(0, 20) << ": " << r.error();
    }

    // The version bound counts characters: 32 of them, ASCII or not, are read.
    std::string turkish;
    // Each round adds one character of two UTF-8 bytes, so the string is 32 characters but 64
    // bytes; a bound that counted bytes would refuse it.
    for (int i = 0; i < 32; ++i) turkish += "\xC4\x9F";
    for (const std::string& v : {std::string(32, '9'), turkish}) {
        auto r = read_release_info(R"({"version":")" + v + R"(","file":"/f"})");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->version, v);
    }
}

// The rows cover missing, repeated and wrongly typed fields, a body that is not one object, text
// after the object, and a `file` that is no path. A null `sha256` is refused although leaving the
// field out is fine. The last version has 33 characters, one past the bound.
TEST(ReleaseInfo, RefusesWhatIsNotExactlyTheDocument) {
    struct Case {
        const char* body;
        const char* error_part;
    } cases[] = {
        {R"({"file":"/f"})", "missing field `version`"},
        {R"({"version":"1"})", "missing field `file`"},
        {R"({"version":"1","file":"/f","version":"2"})", "duplicate field `version`"},
        {R"({"version":"1","file":"/f","size":42})", "field `size`"},
        {R"({"version":"1","file":"/f","sha256":null})", "field `sha256`"},
        {R"({"version":"1","file":"/f","available":"yes"})", "field `available`"},
        {R"({"version":1,"file":"/f"})", "field `version`"},
        {R"(["1","/f"])", "expected struct ReleaseInfo"},
        {R"({"version":"1","file":"/f"} x)", ""},
        {R"({"version":"1","file":"/f"}{})", ""},
        {"<html><body>404 Not Found</body></html>", ""},
        {"", ""},
        // `file` is both a request path and, after the host, a browser link.
        {R"({"version":"1","file":"@other.example/x"})", "not a path on the web host"},
        {R"({"version":"1","file":"download/x"})", "not a path on the web host"},
        {R"({"version":"1","file":"/a b"})", "not a path on the web host"},
        {R"({"version":"123456789012345678901234567890123","file":"/f"})",
         "field `version` in struct ReleaseInfo is longer than 32 characters"},
    };
    for (const auto& c : cases) {
        auto r = read_release_info(c.body);
        // Has to be fatal: the error text read next exists only when the body was refused.
        ASSERT_FALSE(r) << c.body;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.body << " → " << r.error();
    }
}

TEST(ReleaseInfo, BodyToResult) {
    // Offered documents only: `available` false and unreadable bodies give nothing.
    EXPECT_EQ(release_from_body(R"({"available":true,"version":"0.6.0","file":"/f"})"),
              (ReleaseInfo{true, "0.6.0", "", "", "/f", ""}));
    // One capture spans both calls below, so the check after them proves that neither wrote a
    // line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(release_from_body(R"({"available":false,"version":"0.6.0","file":"/f"})"),
              std::nullopt);
    // The byte 0xFF occurs in no valid UTF-8, so this body is not text; it gives no result and,
    // unlike a malformed document, no log line.
    EXPECT_EQ(release_from_body("{\"version\":\"0.6.0\",\"file\":\"/f\",\"x\":\"\xff\"}"),
              std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // neither is a parse failure

    // Reading the captured text ended the previous capture, so a new one is needed. Valid JSON
    // that lacks a required field does get a log line, compared here to the last character.
    testing::internal::CaptureStderr();
    EXPECT_EQ(release_from_body(R"({"version":"0.6.0"})"), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "update: release.json parse failed: missing field `file` in struct ReleaseInfo\n");

    // A refused document is named in the log by a few dozen bytes of it, never whole.
    const std::string huge(500000, '7');
    // Four ways to be refused with a long body: a version over the bound, a long path ending in a
    // space, a number running into a letter, and an array that is never closed. Each could drag
    // its whole text into the message.
    for (const std::string& body :
         {"{\"version\":\"" + std::string(10002, '9') + "\",\"file\":\"/f\"}",
          "{\"version\":\"1\",\"file\":\"" + std::string(500000, 'x') + " \"}",
          "{\"version\":\"1\",\"file\":\"/f\",\"n\":" + huge + "x}", "[" + huge + "x"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(release_from_body(body), std::nullopt);
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(line.starts_with("update: release.json parse failed: ")) << line;
        // The fixed prefix takes 35 bytes, which leaves at most 164 for the reason and the
        // newline.
        EXPECT_LT(line.size(), 200u) << line;
    }
}

// A path starts with a slash and holds only characters a URL path allows. A percent sign needs two
// hex digits after it: `/%41%7e` passes, `/%4` is one short and `/%zz` is not hex. Query and
// fragment marks, backslashes, spaces and raw non-ASCII bytes are refused.
TEST(ReleaseInfo, PathsAndLinks) {
    struct Case {
        const char* file;
        bool ok;
    } cases[] = {
        {"/download/Tavro-0.6.0", true},
        {"/a-b._~!$&'()*+,;=:@/c", true},
        {"/%41%7e", true},
        {"//other.example/x", true},  // still a path: the host comes before it
        {"/@other.example/x", true},
        {"", false},
        {"@other.example/x", false},
        {"x/y", false},
        {"/a?b", false},
        {"/a#b", false},
        {"/a\\b", false},
        {"/a b", false},
        {"/%4", false},
        {"/%zz", false},
        {"/\xc3\xa7", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_release_path(c.file), c.ok) << c.file;
    // The file follows the host directly, so its leading slash is what ends the host name.
    EXPECT_EQ(release_link("tavro.app", "/download/Tavro"), "https://tavro.app/download/Tavro");
}

// The first number must be readable or there is no version at all; a later part that is missing or
// unreadable counts as 0, and a fourth is ignored. The suffix is cut before the split at dots:
// `1.2+build.7` gives 1.2.0, not a third number of 7. One past the 64-bit maximum is unreadable,
// so it voids the version in first place but becomes 0 in second.
TEST(Version, Parse) {
    struct Case {
        const char* text;
        std::optional<Version> v;
    } cases[] = {
        {"1.2.3-beta", Version{1, 2, 3}},
        {"1.2", Version{1, 2, 0}},
        {"7", Version{7, 0, 0}},
        {"1.x.3", Version{1, 0, 3}},
        {" 2 . 0 . 1 ", Version{2, 0, 1}},
        {"1.2.3.4", Version{1, 2, 3}},
        {"0.10.0", Version{0, 10, 0}},
        {"1.2+build.7", Version{1, 2, 0}},
        {"1.", Version{1, 0, 0}},
        {"18446744073709551615.1", Version{18446744073709551615ull, 1, 0}},
        {"1.18446744073709551616", Version{1, 0, 0}},
        {"", std::nullopt},
        {"v1.2", std::nullopt},
        {"+1.0", std::nullopt},
        {"-1", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.v) << c.text;
}

// The rows rest on `kOwnVersion` being at least 0.5.0 and below 0.5.1, as the first is not offered
// and the second is. They have to move along when the program's version does.
TEST(UpdateOffer, WhichReleaseIsOfferedAndWhichToastShows) {
    const UpdateToast latest{tx::kAlreadyLatest, 0, {}, std::nullopt};
    const UpdateToast failed{tx::kUpdateCheckFailed, 2, {}, std::nullopt};
    struct Case {
        std::optional<std::string> version;  // nothing: the check gave no result
        std::string skip;
        bool offered;
    } cases[] = {
        {"0.5.1", "", true},       {"0.10.0", "", true},  // numbers, not text
        {"1", "", true},           {"0.6.0-rc1", "", true},   {"0.5.0", "", false},
        {"0.4.9", "", false},      {"0.6.0", "0.6.0", false}, {"0.6.1", "0.6.0", true},
        {"0.6.0", " 0.6.0", true},  // the skip comparison is exact
        {"0.6.0 ", "", false},      // newer, but not of the allowed characters
        {"0.6.0/x", "", false},    {"0.6.0\\x", "", false},   {"0.6.0\"", "", false},
        {"x", "", false},          {std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        const std::optional<ReleaseInfo> result =
            c.version ? std::optional(release(*c.version)) : std::nullopt;
        // How the check was started must not change the offer, only whether a toast goes with it.
        for (bool manual : {false, true}) {
            SCOPED_TRACE(c.version.value_or("(none)") + (manual ? " by hand" : ""));
            const auto out = decide_check_result(result, kOwnVersion, c.skip, manual);
            EXPECT_EQ(out.offer, c.offered ? result : std::nullopt);
            std::optional<UpdateToast> toast;
            // A check by hand that offers nothing still has to answer. A skipped, older or
            // unusable version says the program is up to date; only a check without a result says
            // it failed.
            if (manual && !c.offered) toast = result ? latest : failed;
            EXPECT_EQ(out.toast, toast);
        }
    }
}

TEST(UpdateOffer, TakingTheResultDropsTheReceiver) {
    // This `tx` hides the namespace of the same name, yet `tx::kAlreadyLatest` below still
    // compiles, because a name before `::` is looked up among namespaces and types only.
    auto [tx, rx] = make_channel<CheckResult>();
    std::optional<Receiver<CheckResult>> slot(std::move(rx));
    EXPECT_EQ(take_update_check_result(slot, "", true), std::nullopt);  // still running
    EXPECT_TRUE(slot);
    // Not newer than the running program, so taking it by hand yields a toast and no offer.
    tx.send(release("0.5.0"));
    const auto out = take_update_check_result(slot, "", true);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->toast->text, tx::kAlreadyLatest);
    // An empty slot means no check is running, so one result cannot be taken twice.
    EXPECT_FALSE(slot);

    // A thread that ended without a message leaves the check running for good.
    std::optional<Receiver<CheckResult>> silent(make_channel<CheckResult>().second);
    // The sending half went with the temporary pair, so no message can come any more; the answer
    // is the same as for a check still at work.
    EXPECT_EQ(take_update_check_result(silent, "", true), std::nullopt);
    EXPECT_TRUE(silent);
}

TEST(UpdateDownload, DigestComparison) {
    const std::string d = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = d;
    // `std::toupper` is undefined for negative values, which a plain `char` can hold, hence the
    // cast to unsigned first.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(digest_matches(d, d));
    // The first argument is the document's text and may differ in case or carry whitespace around
    // it; the second is the computed digest.
    EXPECT_TRUE(digest_matches(upper, d));
    EXPECT_TRUE(digest_matches(d + "\n", d));
    EXPECT_TRUE(digest_matches("  " + d + " \r\n", d));
    EXPECT_FALSE(digest_matches("", d));
    // Whitespace alone trims to nothing, which counts as a mismatch and not as permission to go
    // without a digest.
    EXPECT_FALSE(digest_matches(" \n", d));
    EXPECT_FALSE(digest_matches(d.substr(1), d));
    EXPECT_FALSE(digest_matches(d + "0", d));
    // The space replaces one character, so the length is still 64 (32 + 1 + 31). Whitespace is
    // forgiven at the ends, never inside.
    EXPECT_FALSE(digest_matches(d.substr(0, 32) + " " + d.substr(33), d));
}

TEST(UpdateDownload, OutcomeOfTheMessage) {
    const auto rel = release("0.6.0");
    auto install = decide_download_result(
        UpdateMsg{UpdateMsg::Downloaded{"/tmp/tavro-update-x/Tavro-update-0.6.0"}}, rel, "h.test");
    ASSERT_TRUE(std::holds_alternative<DownloadOutcome::Install>(install.v));
    EXPECT_EQ(std::get<DownloadOutcome::Install>(install.v).path,
              "/tmp/tavro-update-x/Tavro-update-0.6.0");

    auto failed = decide_download_result(UpdateMsg{UpdateMsg::Failed{"dosya"}}, rel, "h.test");
    ASSERT_TRUE(std::holds_alternative<DownloadOutcome::Failed>(failed.v));
    const auto& f = std::get<DownloadOutcome::Failed>(failed.v);
    EXPECT_EQ(f.link, "https://h.test/download/Tavro");
    // The reason from the message becomes the toast's detail, and the toast carries the browser
    // action that goes with the link.
    EXPECT_EQ(f.toast, (UpdateToast{tx::kAutoUpdateFailed, 2, "dosya", tx::kOpenInBrowser}));

    auto no_release =
        decide_download_result(UpdateMsg{UpdateMsg::Failed{"x"}}, std::nullopt, "h.test");
    // Without a release there is no path to link to, but the outcome is still a failure.
    EXPECT_EQ(std::get<DownloadOutcome::Failed>(no_release.v).link, std::nullopt);
    auto bad = rel;
    bad.file = "@evil.test/x";  // would name another host after "https://h.test"
    EXPECT_EQ(std::get<DownloadOutcome::Failed>(
                  decide_download_result(UpdateMsg{UpdateMsg::Failed{"x"}}, bad, "h.test").v)
                  .link,
              std::nullopt);

    // Unlike a failed download, a failed install gives a toast without a browser action.
    EXPECT_EQ(install_failure_toast("yedek"),
              (UpdateToast{tx::kUpdateInstallFailed, 3, "yedek", {}}));
}

// The backup stays in the program's directory, and `.exe.bak` replaces the file name's last
// extension, if it has one. Dots in directory names do not count, nor does a leading dot: `.tavro`
// is kept whole. So `tavro` and `tavro.bin` side by side would share one backup name.
TEST(UpdateApply, BackupName) {
    struct Case {
        const char* exe;
        const char* backup;
    } cases[] = {
        {"/opt/tavro/tavro", "/opt/tavro/tavro.exe.bak"},
        {"/opt/tavro/Tavro.exe", "/opt/tavro/Tavro.exe.bak"},
        {"/opt/tavro/tavro.bin", "/opt/tavro/tavro.exe.bak"},
        {"/opt/tavro.d/tavro", "/opt/tavro.d/tavro.exe.bak"},
        {"/opt/.tavro", "/opt/.tavro.exe.bak"},
        {"tavro", "tavro.exe.bak"},
    };
    for (const auto& c : cases) EXPECT_EQ(backup_path(c.exe), c.backup) << c.exe;
}
